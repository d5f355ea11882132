#pragma once

// Which theme the window shows and the 200 ms blend between the two: the
// colour roles that custom-painted widgets read follow the blend frame by
// frame; the palette and style sheet of the toolkit's controls switch when
// the change starts.

#include "app/shared/theme/app_theme.hpp"

#include <QObject>
#include <QVariantAnimation>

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
    /// Emitted once per change of the shown theme, after the palette and style
    /// sheet of the application were replaced.
    void themeChanged(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ThemeController();
    void apply(bool animate);

    ThemeMode m_mode = ThemeMode::system;
    bool m_platformDark = false;
    AppThemeData m_current;
    AppThemeColors m_colors;
    AppThemeColors m_from;
    QVariantAnimation m_blend;
};
