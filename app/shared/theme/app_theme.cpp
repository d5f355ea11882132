/*
 * Builds the light and dark theme records and turns a record into what Qt consumes: fonts, a
 * palette and an application style sheet. build() sets the base colours for one brightness first
 * and then derives the page, card, input, menu, table and tooltip colours from them or from fixed
 * values. The record's methods compute their results from its fields at each call and store
 * nothing, so changed fields show up in the next palette or sheet. Text styles and standalone
 * fonts both go through AppTheme::font(), which holds the family list and the rule for fractional
 * sizes.
 */
#include "app/shared/theme/app_theme.hpp"

#include "app/shared/theme/calendar_style.hpp"
#include "app/shared/theme/mix.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Splits a 0xRRGGBB number into its bytes: 0x6B7280 gives red 107, green 114, blue 128. The result
// is fully opaque.
QColor rgb(unsigned value) {
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Alpha is mixed like the three colour channels, so blending a translucent colour with an opaque
// one changes its opacity as well.
QColor blend(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(mix(a.redF(), b.redF(), t)),
                            static_cast<float>(mix(a.greenF(), b.greenF(), t)),
                            static_cast<float>(mix(a.blueF(), b.blueF(), t)),
                            static_cast<float>(mix(a.alphaF(), b.alphaF(), t)));
}

// The hex form carries no alpha, so it serves opaque colours only. Otherwise alpha is written as a
// whole number from 0 to 255, as Qt style sheets accept it: half opacity appears as 128.
QString css(const QColor& color) {
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Letter spacing is in pixels; zero leaves the font's own spacing untouched.
TextStyle style(double size, QFont::Weight weight, const QColor& color, double letterSpacing = 0) {
    QFont font = AppTheme::font(size, weight);
    if (letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    }
    return {font, color};
}

/// The text-style table in Inter, with the theme's primary and muted colour.
TextStyle textTheme(TextSlot slot, const QColor& primary, const QColor& muted) {
    // The sizes are whole numbers, so AppTheme::font() sets them as exact pixel sizes. bodySmall,
    // labelMedium and labelSmall take the muted colour and the other slots the primary one.
    switch (slot) {
    case TextSlot::headlineLarge:
        return style(32, QFont::Bold, primary);
    case TextSlot::headlineMedium:
        return style(24, QFont::Bold, primary);
    case TextSlot::headlineSmall:
        return style(20, QFont::Bold, primary);
    case TextSlot::titleLarge:
        return style(18, QFont::DemiBold, primary);
    case TextSlot::titleMedium:
        return style(16, QFont::DemiBold, primary);
    case TextSlot::titleSmall:
        return style(14, QFont::DemiBold, primary);
    case TextSlot::bodyLarge:
        return style(14, QFont::Normal, primary);
    case TextSlot::bodyMedium:
        return style(12, QFont::Normal, primary);
    case TextSlot::bodySmall:
        return style(11, QFont::Normal, muted);
    case TextSlot::labelLarge:
        return style(13, QFont::Medium, primary);
    case TextSlot::labelMedium:
        return style(12, QFont::Medium, muted);
    case TextSlot::labelSmall:
        return style(10, QFont::Medium, muted);
    }
    // Reached only by a value that is none of the named slots, which then looks like bodyMedium.
    return style(12, QFont::Normal, primary);
}

/// Fill and outlines of input fields.
void inputDecorationTheme(AppThemeData& theme, const QColor& outline, const QColor& fill) {
    theme.inputFill = fill;
    theme.inputOutline = outline;
    // The focus outline is the brand accent in both themes, while the resting outline and fill
    // come from the caller.
    theme.inputFocusOutline = AppTheme::brand();
}

void cardTheme(AppThemeData& theme, const QColor& card, const QColor& outline) {
    theme.cardColor = card;
    theme.cardOutline = outline;
}

// The base colours must be set before the shared part below, which copies from them; a field
// derived earlier would receive an invalid colour.
AppThemeData build(bool dark) {
    AppThemeData theme;
    theme.dark = dark;
    if (!dark) {
        // The values are matched by position to the fields of AppThemeColors: background, surface,
        // surfaceAlt, border, textPrimary, textMuted. They share one type, so reordering the
        // struct would swap colours without a compile error.
        theme.colors = {rgb(0xFFFFFF), rgb(0xF7F7F8), rgb(0xECECF1), rgb(0xE5E5E5), rgb(0x171717), rgb(0x6B7280)};
        // Tonal scheme of the brand colour for a light brightness; its surface is the page white.
        theme.scheme = {false,         rgb(0x0058CA), rgb(0xFFFFFF), rgb(0xDAE2FF),
                        rgb(0xBA1A1A), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0x1A1B20)};
        theme.menuBackground = rgb(0xF7F7F8);
    } else {
        theme.colors = {rgb(0x0F0F0F), rgb(0x171717), rgb(0x242424), rgb(0x2A2A2A), rgb(0xEDEDED), rgb(0xA3A3A3)};
        // Positional as well: the dark flag, then primary, onPrimary, primaryContainer, error,
        // onError, surface and onSurface. The surface equals the page background 0x0F0F0F, as in
        // the light scheme it equals the page white.
        theme.scheme = {true,          rgb(0xB1C5FF), rgb(0x002C70), rgb(0x00419E),
                        rgb(0xFFB4AB), rgb(0x690005), rgb(0x0F0F0F), rgb(0xE3E2E9)};
        theme.menuBackground = rgb(0x1E1E1E);
    }
    const AppThemeColors& c = theme.colors;
    theme.scaffoldBackground = c.background;
    theme.divider = c.border;
    // Cards sit on the raised surface's colour in the dark theme (0x171717) but on the page's
    // white in the light one, where the outline alone sets them apart.
    cardTheme(theme, dark ? rgb(0x171717) : rgb(0xFFFFFF), c.border);
    inputDecorationTheme(theme, c.border, c.surface);
    theme.menuText = c.textPrimary;
    theme.tableHeading = c.textMuted;
    theme.tableCell = c.textPrimary;
    // The tooltip's ground is the theme's own main text colour, 0xEDEDED in the dark theme and
    // 0x171717 in the light one, which turns the page's contrast round.
    theme.tooltipBackground = dark ? rgb(0xEDEDED) : rgb(0x171717);
    theme.tooltipText = dark ? rgb(0x171717) : rgb(0xFFFFFF);
    return theme;
}

} // namespace

// The results are listed in the struct's field order, so a role added to AppThemeColors needs its
// blend at the same position here.
AppThemeColors AppThemeColors::lerp(const AppThemeColors& other, double t) const {
    return {blend(background, other.background, t), blend(surface, other.surface, t),
            blend(surfaceAlt, other.surfaceAlt, t),   blend(border, other.border, t),
            blend(textPrimary, other.textPrimary, t), blend(textMuted, other.textMuted, t)};
}

// Uses this record's own text colours, so the style follows whatever colors holds at the time of
// the call.
TextStyle AppThemeData::text(TextSlot slot) const {
    return textTheme(slot, colors.textPrimary, colors.textMuted);
}

// An active thumb lies nearer to the muted text colour (0.7 against 0.5), so it stands out further
// from the surface it is blended from.
QColor AppThemeData::scrollThumb(bool active) const {
    return blend(colors.surface, colors.textMuted, active ? 0.7 : 0.5);
}

// In the dark theme the hint follows colors.textMuted; in the light theme it is a fixed value that
// does not move when colors is changed.
QColor AppThemeData::placeholder() const {
    // The muted colour; in the light theme a shade darker, so that it reads
    // at 4.5:1 on the till's #F5F5F5 as on the lighter grounds.
    return dark ? colors.textMuted : rgb(0x686F7C);
}

QPalette AppThemeData::palette() const {
    QPalette p;
    const AppThemeColors& c = colors;
    // Setting a colour without naming a group writes it to the active, inactive and disabled
    // groups alike.
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, c.textPrimary);
    p.setColor(QPalette::Base, inputFill);
    p.setColor(QPalette::AlternateBase, c.surface);
    p.setColor(QPalette::Text, c.textPrimary);
    p.setColor(QPalette::PlaceholderText, placeholder());
    p.setColor(QPalette::Button, c.surface);
    p.setColor(QPalette::ButtonText, c.textPrimary);
    p.setColor(QPalette::BrightText, scheme.onPrimary);
    // Selection pairs the scheme's primary with onPrimary, so the ground and its text have to
    // change together to stay readable.
    p.setColor(QPalette::Highlight, scheme.primary);
    p.setColor(QPalette::HighlightedText, scheme.onPrimary);
    p.setColor(QPalette::Link, AppTheme::brand());
    p.setColor(QPalette::ToolTipBase, tooltipBackground);
    p.setColor(QPalette::ToolTipText, tooltipText);
    p.setColor(QPalette::Light, c.surfaceAlt);
    p.setColor(QPalette::Midlight, c.surfaceAlt);
    p.setColor(QPalette::Mid, c.border);
    p.setColor(QPalette::Dark, c.border);
    p.setColor(QPalette::Shadow, QColor(0, 0, 0, dark ? 120 : 60));
    // Has to come after the general colours above, because those also write the disabled group and
    // would overwrite the muted text.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.textMuted);
    }
    return p;
}

// Joins the rules into one string, general controls first. Between selectors of equal weight the
// later rule wins, so the order of the blocks is part of the result and a refining block must stay
// behind the one it refines.
QString AppThemeData::styleSheet() const {
    const AppThemeColors& c = colors;
    const QString family = QStringLiteral("\"Inter\", \"Segoe UI\", \"Roboto\", sans-serif");
    QString sheet;
    // Passing the strings to a single arg() call replaces the markers in one pass, so inserted
    // text is not searched for markers again.
    sheet += QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {"
                 " background: %1; color: %2; border: 1px solid %3; border-radius: 4px; padding: 8px 10px; }"
                 "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus,"
                 " QDoubleSpinBox:focus, QDateEdit:focus { border: 1px solid %4; }")
                 .arg(css(inputFill), css(c.textPrimary), css(inputOutline), css(inputFocusOutline));
    // Matches frames whose dynamic property "card" is true. Qt does not restyle a widget by itself
    // when such a property changes after it was polished, so set the property beforehand or polish
    // the widget again.
    sheet += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: 1px solid %2; border-radius: 4px; }")
                 .arg(css(cardColor), css(cardOutline));
    sheet += QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                            " font-family: %4; font-size: 12.5px; padding: 4px; }"
                            "QMenu::item { padding: 6px 12px; border-radius: 3px; }"
                            "QMenu::item:selected { background: %5; }"
                            "QMenu::separator { height: 1px; background: %3; margin: 4px 0px; }")
                 .arg(css(menuBackground), css(menuText), css(c.border), family, css(c.surfaceAlt));
    // The headings' font, with its letter spacing, is set on each header by
    // ThemeController; a style sheet cannot space letters.
    sheet += QStringLiteral("QHeaderView::section { background: transparent; color: %1; border: none;"
                            " border-bottom: 1px solid %2; padding: 8px; }"
                            "QTableView, QTreeView, QListView { background: %4; color: %5; border: 1px solid %2;"
                            " gridline-color: %2; font-family: %3; font-size: 12px; }")
                 .arg(css(tableHeading), css(c.border), family, css(cardColor), css(tableCell));
    // A rule that styles tooltips takes them off the palette: their ground and
    // text are given here with the rest.
    sheet += QStringLiteral("QToolTip { background: %2; color: %3; font-family: %1; font-size: 12px; padding: 4px 8px;"
                            " border: none; }")
                 .arg(family, css(tooltipBackground), css(tooltipText));
    // Scroll bars keep the style's width; the thumb stands out from its
    // groove in both themes (darker than it in the light one, lighter in the
    // dark one).
    const int extent = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
        ? QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent)
        : 14;
    // Each chained arg() fills the lowest markers still left: two colours, the width, the radius,
    // then the active thumb. The radius is half the thumb's thickness: a bar of 14 less a 2px
    // margin on both sides leaves 10, and 14 / 2 - 2 is 5. Very thin bars are held at a radius of
    // 1. The width falls back to 14 when there is no QApplication to ask for a style.
    sheet += QStringLiteral("QScrollBar:vertical { background: %1; width: %3px; border: none; margin: 0px; }"
                            "QScrollBar:horizontal { background: %1; height: %3px; border: none; margin: 0px; }"
                            "QScrollBar::handle { background: %2; border-radius: %4px; margin: 2px; }"
                            "QScrollBar::handle:vertical { min-height: 24px; }"
                            "QScrollBar::handle:horizontal { min-width: 24px; }"
                            "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %5; }"
                            "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none;"
                            " background: none; }"
                            "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                 .arg(css(c.surface), css(scrollThumb(false)))
                 .arg(extent)
                 .arg(std::max(1, extent / 2 - 2))
                 .arg(css(scrollThumb(true)));
    // Month calendars (calendar_style.hpp), after the tables' rule they refine.
    sheet += calendarRules(*this);
    // Every widget that names the role of its colours (see theme_roles.hpp).
    sheet += roleRules(*this);
    // The till, the sales records, stock and purchasing (trade_styles.hpp).
    sheet += tradeStyleSheet(*this);
    return sheet;
}

AppThemeData AppTheme::light() {
    return build(false);
}

AppThemeData AppTheme::dark() {
    return build(true);
}

// Qt tries the families in this order. styleSheet() spells out the same list as text, so a change
// here has to be repeated there.
QStringList AppTheme::fontFamilies() {
    return {QStringLiteral("Inter"), QStringLiteral("Segoe UI"), QStringLiteral("Roboto"), QStringLiteral("sans-serif")};
}

QFont AppTheme::font(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(fontFamilies());
    font.setStyleHint(QFont::SansSerif);
    // Whole sizes are set directly in pixels, independent of the screen, and raised to at least 1
    // because Qt refuses smaller ones.
    if (pixelSize == std::floor(pixelSize)) {
        font.setPixelSize(std::max(1, static_cast<int>(pixelSize)));
    } else {
        // Pixel sizes are whole numbers; a fractional one (12.5) is given in
        // points at the screen's own resolution, which comes to the same.
        const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
            ? QGuiApplication::primaryScreen()
            : nullptr;
        // With no GUI application, no screen or a resolution that is not positive, 96 dots per
        // inch is assumed, which also keeps the division below from dividing by zero.
        const double dpi = screen != nullptr && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
        // At 96 dots per inch, 12.5 pixels become 12.5 * 72 / 96 = 9.375 points.
        font.setPointSizeF(pixelSize * 72.0 / dpi);
    }
    font.setWeight(weight);
    return font;
}

// The spacing adds half a pixel after each letter, on top of the usual size and weight from
// font().
QFont AppTheme::tableHeadingFont() {
    QFont heading = font(11, QFont::DemiBold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return heading;
}

// Replaces the alpha rather than scaling it: a colour at 0.5 given opacity 0.4 ends at 0.4, not
// 0.2. The colour is taken by value, so the caller's own stays as it was.
QColor AppTheme::withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}
