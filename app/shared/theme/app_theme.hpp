#pragma once

// The app's two themes: the six colour roles every screen paints with, the
// text styles, the colours of the toolkit's own controls, and the fixed
// accent colours whose meaning is the same on every screen.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

/// The colour roles that every screen reads from the current theme.
struct AppThemeColors {
    QColor background;  ///< page background of the shell, top and bottom bars
    QColor surface;     ///< raised surfaces: the sidebar, chips, filled areas
    QColor surfaceAlt;  ///< hover highlight of sidebar entries
    QColor border;      ///< borders, dividers, card outlines
    QColor textPrimary; ///< main text and icons
    QColor textMuted;   ///< secondary text, captions, column headings

    /// Every role blended towards `other` at fraction t (0 gives this record,
    /// 1 gives `other`).
    AppThemeColors lerp(const AppThemeColors& other, double t) const;
    bool operator==(const AppThemeColors&) const = default;
};

/// The slots of the text-style table, the same in both themes.
enum class TextSlot {
    headlineLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct TextStyle {
    QFont font;
    QColor color;
};

/// The colours the toolkit's own controls take (buttons, progress, switches,
/// selection); derived from the brand colour for each brightness.
struct AppColorScheme {
    bool dark = false;
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
};

/// One complete theme.
struct AppThemeData {
    bool dark = false;
    AppColorScheme scheme;
    AppThemeColors colors;
    QColor scaffoldBackground;
    QColor divider;
    QColor cardColor;
    QColor cardOutline;
    QColor inputFill;
    QColor inputOutline;
    QColor inputFocusOutline;
    QColor menuBackground;
    QColor menuText;
    QColor tableHeading;
    QColor tableCell;
    /// Tooltips stand out from the page: a light tip in the dark theme, a
    /// dark one in the light theme.
    QColor tooltipBackground;
    QColor tooltipText;

    TextStyle text(TextSlot slot) const;
    /// The hint inside an empty input, the same in every input: at least
    /// 4.5:1 against every input ground of the theme (inputGroundRoles() of
    /// theme_roles.hpp).
    QColor placeholder() const;
    /// A scroll bar's thumb (`active` while pointed at or dragged), set off
    /// from its groove, the surface.
    QColor scrollThumb(bool active) const;
    /// The palette the toolkit's controls paint with.
    QPalette palette() const;
    /// The application style sheet for inputs, cards, menus and tables, and
    /// the colour of every widget that names a role (theme_roles.hpp).
    QString styleSheet() const;
};

class AppTheme {
public:
    AppTheme() = delete;

    /// Built anew on every read.
    static AppThemeData light();
    static AppThemeData dark();

    /// The font family list of both themes: Inter, then the fallbacks.
    static QStringList fontFamilies();
    /// Inter at a logical pixel size and weight.
    static QFont font(double pixelSize, QFont::Weight weight = QFont::Normal);
    /// Data-table headings: Inter 11 semibold with 0.5 letter spacing.
    static QFont tableHeadingFont();

    /// The theme shown now and its colour roles, which blend while the theme
    /// changes (see ThemeController).
    static const AppThemeData& current();
    static AppThemeColors colors();
    static bool isDark();
    static TextStyle text(TextSlot slot);
    /// The colour scheme's error colour of the current theme.
    static QColor errorColor();

    // Fixed accents.
    static QColor brand() { return QColor(0x25, 0x63, 0xEB); }   ///< primary actions, neutral highlights
    static QColor success() { return QColor(0x16, 0xA3, 0x4A); } ///< positive states
    static QColor danger() { return QColor(0xDC, 0x26, 0x26); }  ///< destructive and negative states
    static QColor warning() { return QColor(0xF5, 0x9E, 0x0B); } ///< states that need attention
    /// The update marker's green.
    static QColor updateGreen() { return QColor(0x10, 0xB9, 0x81); }

    /// `color` with its alpha set to `opacity` (0 to 1).
    static QColor withOpacity(QColor color, double opacity);
};
