#pragma once

// Which theme the window shows and the 200 ms blend between the two: the
// colour roles that custom-painted widgets read follow the blend frame by
// frame; the palette and the application style sheet, which gives every
// widget that names a colour role its colour (theme_roles.hpp), switch
// together when the blend ends, so that from then on all of them hold the new
// theme.

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QLineEdit>
#include <QObject>
#include <QVariantAnimation>

#include <functional>

class QGraphicsDropShadowEffect;
class QLabel;

enum class ThemeMode { light, dark, system };

class ThemeController : public QObject {
    Q_OBJECT
public:
    static ThemeController* instance();

    ThemeMode mode() const { return m_mode; }
    /// Shows the theme of `mode`; animated unless `animate` is false.
    void setMode(ThemeMode mode, bool animate = true);
    /// Whether the platform itself is dark, which decides the system mode:
    /// the platform's palette at start, then the desktop's stated preference
    /// (DesktopColorScheme) whenever it changes.
    bool platformDark() const { return m_platformDark; }
    void setPlatformDark(bool dark);
    /// The dark theme is shown (or being blended towards).
    bool effectiveDark() const;

    const AppThemeData& current() const { return m_current; }
    /// The colour roles as painted now, mid-blend while a change runs.
    const AppThemeColors& colors() const { return m_colors; }
    bool animating() const;

signals:
    /// Emitted at every frame of a change and when it settles; widgets that
    /// paint with the colour roles repaint.
    void colorsChanged();
    /// The change of the shown theme is complete: the blend ended (or there
    /// was none), the colour roles are the new theme's, and the palette and
    /// style sheet of the application were replaced. Widgets that style
    /// themselves from the theme restyle now (see followTheme).
    void themeChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeController();
    void apply(bool animate);
    /// Puts the theme being shown fully in force and announces it.
    void settle();

    ThemeMode m_mode = ThemeMode::system;
    bool m_platformDark = false;
    AppThemeData m_current;
    AppThemeColors m_colors;
    AppThemeColors m_from;
    QVariantAnimation m_blend;
};

/// Runs `apply` now and again after every change of the shown theme, once the
/// new theme is in force; it stops with `owner`. Only for what a style sheet
/// cannot colour by role: icons rendered to pixmaps in a theme's colour.
/// Style-sheet colours come by role (theme_roles.hpp) and need no call.
void followTheme(QObject* owner, std::function<void()> apply);

/// Puts an icon-font glyph in the theme's muted text colour inside `field`
/// (its search or drop-down sign); it paints in the theme in force.
QAction* addMutedIcon(QLineEdit* field, char16_t glyph, double pixelSize, QLineEdit::ActionPosition position);

/// Fills `widget`'s ground with the role's colour of the theme in force,
/// following the blend while the theme changes; its children draw over it.
void paintBackground(QWidget* widget, ColorRole role);

/// The role's colour as painted now: the theme's colour roles follow the
/// blend while the theme changes, the others are the new theme's.
QColor paintedRoleColor(ColorRole role);

/// How strong a drop shadow is in each theme: black at `lightAlpha` (0 to
/// 255) over the light theme and at `darkAlpha` over the dark one; a shadow
/// of alpha 0 is not drawn.
struct ShadowStrength {
    int lightAlpha = 0;
    int darkAlpha = 0;
};
/// Gives `widget` a drop shadow of the strength in the theme in force, and
/// of the new theme's after every change.
QGraphicsDropShadowEffect* addShadow(QWidget* widget, double blurRadius, QPointF offset, ShadowStrength strength);

/// Shows rich text whose colours are named by role: each `{role}` in `html`
/// (`{accent}`, `{muted}`, see roleName) stands for that role's colour in the
/// theme in force, and the text is laid again after every change of theme.
void setRoleText(QLabel* label, const QString& html);
/// `html` with each `{role}` replaced by the role's colour in `theme`.
QString resolveRoleText(const QString& html, const AppThemeData& theme);
