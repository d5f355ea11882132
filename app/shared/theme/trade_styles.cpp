/*
 * Turns a theme's colours into one style sheet string and ties widgets to it through their "tone"
 * property. Four builders, for the till, the sales records, stock and purchasing, append rules
 * whose selectors test that property, and tradeStyleSheet joins their texts. Colours are written
 * in as plain values, so another theme needs a newly built sheet. setTone is the other half: it
 * changes the property on a widget and makes the style match its rules again, because a changed
 * property alone does not restyle a widget that is already polished.
 */
#include "app/shared/theme/trade_styles.hpp"

#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QStyle>
#include <QVariant>
#include <QWidget>

// A namespace of its own: this file is built in one unit with the theme's
// other files, whose helpers have the same names.
namespace trade_sheet {

/// The inverted fill of a filled control: white on dark, black on light.
QColor invertedFill(const AppThemeData& theme) {
    return theme.dark ? QColor(Qt::white) : QColor(Qt::black);
}

// Mirrors invertedFill with the same test on theme.dark. Change the two together: if both gave the
// same colour, the text of a filled control would vanish into its fill.
QColor invertedText(const AppThemeData& theme) {
    return theme.dark ? QColor(Qt::black) : QColor(Qt::white);
}

/// `from` blended towards `to` at fraction t, as the till's chips blend.
QColor blend(const QColor& from, const QColor& to, double t) {
    // Each channel, alpha included, moves by the fraction t of its own distance: from 0.2 to 0.6
    // at t = 0.5 gives 0.2 + 0.4 * 0.5 = 0.4. Keep t within 0 to 1, so that the result stays
    // between the two colours. Blending alpha as well lets a clear colour fade in.
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
                            from.blueF() + (to.blueF() - from.blueF()) * t,
                            from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

/// A rule for the widgets of `type` whose tone is `tone`, with `state`
/// (":hover", "::item" ...) after the selector.
QString rule(const char* type, const char* tone, const QString& body, const char* state = "") {
    // For example "QPushButton", "tillFilled" and ":disabled" give
    // QPushButton[tone="tillFilled"]:disabled { body }. The four texts go in with one arg() call,
    // so a percent sign inside the body is not taken for a placeholder. The body holds
    // declarations without braces, and `state` brings its own colons.
    return QStringLiteral("%1[tone=\"%2\"]%3 { %4 }")
        .arg(QLatin1String(type), QLatin1String(tone), QLatin1String(state), body);
}

// Where a tone has a plain rule and one with a pseudo-state such as ":hover", the second restates
// just the properties that change and the plain rule still supplies the rest. Dropping a property
// from a plain rule therefore changes the look in the other states too.
QString tillRules(const AppThemeData& theme) {
    const AppThemeColors& c = theme.colors;
    const QColor fill = invertedFill(theme);
    const QColor ink = invertedText(theme);
    QString s;
    // Text in the theme's roles (theme_roles.hpp), in its inverted text, and
    // the till's green and red of change due and balance.
    for (const ColorRole role : {ColorRole::text, ColorRole::muted, ColorRole::error, ColorRole::success, ColorRole::danger}) {
        // The tone's name comes from roleName, so the selector and the role cannot drift apart.
        // "*" lets a widget of whatever class carry these tones.
        s += QStringLiteral("*[tone=\"%1\"] { color: %2; }").arg(roleName(role), cssColor(roleColor(role, theme)));
    }
    s += rule("*", "inverted", QStringLiteral("color: %1;").arg(cssColor(ink)));
    // These two colours are literals, the same in a dark and a light theme, unlike the inverted
    // text above.
    s += rule("*", "positive", QStringLiteral("color: %1;").arg(cssColor(QColor(0x10, 0xB9, 0x81))));
    s += rule("*", "negative", QStringLiteral("color: %1;").arg(cssColor(QColor(0xEF, 0x44, 0x44))));
    // Buttons: filled in the inverted colours, or plain with an outline.
    s += rule("QPushButton", "tillFilled",
              QStringLiteral("background: %1; color: %2; border: none;").arg(cssColor(fill), cssColor(ink)));
    // Halves the fill's opacity and leaves out the text colour, so a disabled button keeps the ink
    // of the rule before it.
    s += rule("QPushButton", "tillFilled",
              QStringLiteral("background: %1;").arg(cssColor(AppTheme::withOpacity(fill, 0.5))), ":disabled");
    s += rule("QPushButton", "tillOutlined",
              QStringLiteral("background: transparent; color: %1; border: 1px solid %2;")
                  .arg(cssColor(c.textPrimary), cssColor(c.border)));
    // Replaces the transparent background alone; text and outline stay as they are under the
    // pointer.
    s += rule("QPushButton", "tillOutlined", QStringLiteral("background: %1;").arg(cssColor(c.surfaceAlt)), ":hover");
    // Filled inputs without a visible border.
    const QColor inputFill = roleColor(ColorRole::tillFieldFill, theme);
    // The border is transparent rather than absent: it already takes up its 1px, so the text does
    // not shift when the focus rule below gives the border a colour.
    s += rule("QLineEdit", "tillInput",
              QStringLiteral("background: %1; color: %2; border: 1px solid transparent;")
                  .arg(cssColor(inputFill), cssColor(c.textPrimary)));
    s += rule("QLineEdit", "tillInput", QStringLiteral("border: 1px solid %1;").arg(cssColor(c.border)), ":focus");
    // Outlines, dividers and panels.
    s += rule("*", "divider", QStringLiteral("background: %1;").arg(cssColor(roleColor(ColorRole::border, theme))));
    s += rule("*", "tillOutline", QStringLiteral("border: 1px solid %1;").arg(cssColor(c.border)));
    // Draws the left edge only, as a line between the panel and what lies beside it.
    s += rule("*", "tillCartPanel",
              QStringLiteral("background: %1; border-left: 1px solid %2;").arg(cssColor(theme.cardColor), cssColor(c.border)));
    // The circle's fill is a grey picked by theme.dark, not one of the theme's colours, so a
    // change to the theme's palette does not reach it.
    s += rule("*", "tillEmptyCircle",
              QStringLiteral("background: %1; color: %2;")
                  .arg(cssColor(theme.dark ? QColor(0x24, 0x24, 0x24) : QColor(0xEE, 0xEE, 0xEE)), cssColor(c.textMuted)));
    // The segmented control of the top row (Standard, Custom ...) and its
    // segments: the chosen one inverted.
    s += rule("*", "tillSegments",
              QStringLiteral("border: 1px solid %1; background: %2;").arg(cssColor(c.border), cssColor(theme.cardColor)));
    // "On" and "Off" are separate tones, not a checked state, so choosing another segment means
    // giving new tones to both the old and the new one.
    s += rule("QPushButton", "tillSegmentOn",
              QStringLiteral("background: %1; color: %2; border: none;").arg(cssColor(fill), cssColor(ink)));
    s += rule("QPushButton", "tillSegmentOff",
              QStringLiteral("background: transparent; color: %1; border: none;").arg(cssColor(c.textPrimary)));
    s += rule("QPushButton", "tillSegmentOff", QStringLiteral("background: %1;").arg(cssColor(c.surfaceAlt)), ":hover");
    s += rule("QPushButton", "tillSegmentOff", QStringLiteral("color: %1;").arg(cssColor(c.textMuted)), ":disabled");
    // The count of open orders on the Orders control.
    s += rule("*", "tillOrdersPill", QStringLiteral("background: #2563EB; color: white;"));
    // The category chips, plain (step 0) to selected (step 10): a change of
    // chip passes through the steps between.
    const QColor clear = AppTheme::withOpacity(fill, 0);
    // The upper bound is included, so kChipSteps = 10 gives eleven rules, for steps 0 to 10. A
    // chip whose chipStep lies outside that range matches none of them and loses its chip colours.
    for (int step = 0; step <= kChipSteps; ++step) {
        // The cast matters: in whole numbers step / kChipSteps would be 0 up to the last step.
        // Step 3 gives 0.3.
        const double t = double(step) / kChipSteps;
        // The step fills %1 first, then the three colours fill %2 to %4 in order. All three blends
        // share one t, so at step 5 the fill, the text and the border are each halfway, and at
        // step 10 the border has the fill's colour and disappears into it. The style reads
        // chipStep when it polishes the chip, so a new step needs a repolish just as a new tone
        // does.
        s += QStringLiteral("QPushButton[tone=\"tillChip\"][chipStep=\"%1\"] { background: %2; color: %3; border: 1px solid %4; }")
                 .arg(step)
                 .arg(cssColor(blend(clear, fill, t)), cssColor(blend(c.textPrimary, ink, t)), cssColor(blend(c.border, fill, t)));
    }
    // The cart sheet, and the cart bar of a narrow till: inverted.
    s += rule("*", "tillSheet", QStringLiteral("background: %1;").arg(cssColor(theme.cardColor)));
    s += rule("*", "tillCartBar", QStringLiteral("background: %1;").arg(cssColor(fill)));
    // Swaps the two colours of the cart bar, so the badge stands out when it lies on the bar.
    s += rule("*", "tillCartBadge", QStringLiteral("background: %1; color: %2;").arg(cssColor(ink), cssColor(fill)));
    // The till's dialogs: the customer's details and the serials of a line.
    s += rule("*", "tillDialog", QStringLiteral("background: %1;").arg(cssColor(theme.cardColor)));
    s += rule("*", "tillAvatar", QStringLiteral("background: %1; color: %2;").arg(cssColor(c.surface), cssColor(c.textPrimary)));
    // Takes the theme's menu background, not the card colour of the dialogs above.
    s += rule("QListWidget", "tillSuggestions",
              QStringLiteral("background: %1; border: 1px solid %2; color: %3;")
                  .arg(cssColor(theme.menuBackground), cssColor(c.border), cssColor(c.textPrimary)));
    s += rule("QLineEdit", "tillField", QStringLiteral("background: %1; color: %2;").arg(cssColor(inputFill), cssColor(c.textPrimary)));
    s += rule("QListWidget", "tillSerials", QStringLiteral("color: %1;").arg(cssColor(c.textPrimary)));
    // "::item" addresses the rows inside the list, so the line is drawn under a row and not under
    // the whole widget.
    s += rule("QListWidget", "tillSerials", QStringLiteral("border-bottom: 1px solid %1;").arg(cssColor(c.border)), "::item");
    s += rule("QListWidget", "tillSerials",
              QStringLiteral("border: 1.5px solid %1; background: transparent;").arg(cssColor(c.textMuted)), "::indicator:unchecked");
    // %1 stands twice and one arg() fills both places, which gives the checked box a border of the
    // same colour as its fill. The unchecked box keeps a border of the same 1.5px, so the box does
    // not change size when it is ticked.
    s += rule("QListWidget", "tillSerials", QStringLiteral("border: 1.5px solid %1; background: %1;").arg(cssColor(fill)),
              "::indicator:checked");
    // The custom order form.
    s += rule("*", "tillFormCard", QStringLiteral("background: %1; border: 1px solid %2;").arg(cssColor(theme.cardColor), cssColor(c.border)));
    const QColor formFill = roleColor(ColorRole::fieldFill, theme);
    // Written out instead of built with rule(), because one body serves two widget classes, joined
    // by a comma. The part after the comma needs its own tone test: without it the rule would
    // reach every QPlainTextEdit. The focus border is a fixed blue in both themes.
    s += QStringLiteral("QLineEdit[tone=\"tillFormInput\"], QPlainTextEdit[tone=\"tillFormInput\"] {"
                        " background: %1; color: %2; border: 1px solid %3; }"
                        "QLineEdit[tone=\"tillFormInput\"]:focus, QPlainTextEdit[tone=\"tillFormInput\"]:focus {"
                        " border: 1px solid #2563EB; }")
             .arg(cssColor(formFill), cssColor(c.textPrimary), cssColor(AppTheme::withOpacity(c.border, 0.6)));
    return s;
}

/// A colour as the sales record pages write it.
QString salesCss(const QColor& color) {
    // Red, green and blue are written as 0 to 255 and alpha as a fraction with three decimals:
    // opaque white becomes rgba(255, 255, 255, 1.000). The 'f' format keeps a very small alpha
    // from being written with an exponent.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

/// A pill's ink on a fill of the same colour at `opacity`.
QString tintedPill(const QColor& ink, const QColor& tint, double opacity) {
    // Ink and tint are separate so that a caller can put a darker text on a lighter shade of it,
    // as "salesAmber" does. The text ends with a semicolon, which lets a caller append further
    // declarations.
    return QStringLiteral("color: %1; background: %2;").arg(salesCss(ink), salesCss(AppTheme::withOpacity(tint, opacity)));
}

/// The sales record pages: the sale's detail and edit, the history, the
/// orders queue and their dialogs.
QString salesRules(const AppThemeData& theme) {
    // Uses the same rule() and inverted colours as the till but writes most colours through
    // salesCss. Amber, grey and green are literals shared by the pills and the detail labels
    // below, so changing one changes both groups.
    const AppThemeColors& c = theme.colors;
    const QColor fill = invertedFill(theme);
    const QColor ink = invertedText(theme);
    const QColor amber(0xF5, 0x9E, 0x0B);
    const QColor grey(0x9E, 0x9E, 0x9E);
    const QColor green(0x10, 0xB9, 0x81);
    QString s;
    // Buttons: outlined, and filled in the inverted colours.
    s += rule("QPushButton", "salesOutlined",
              QStringLiteral("color: %1; background: transparent; border: 1px solid %2;").arg(salesCss(c.textPrimary), salesCss(c.border)));
    s += rule("QPushButton", "salesOutlined", QStringLiteral("background: %1;").arg(salesCss(c.surfaceAlt)), ":hover");
    s += rule("QPushButton", "salesOutlined", QStringLiteral("color: %1;").arg(salesCss(c.textMuted)), ":disabled");
    // Both tones get the same pair of rules; after the loop "salesFilledMutedOff" gets one more
    // for its disabled text.
    for (const char* tone : {"salesFilled", "salesFilledMutedOff"}) {
        s += rule("QPushButton", tone, QStringLiteral("color: %1; background: %2;").arg(salesCss(ink), salesCss(fill)));
        // Without a text colour here, a disabled "salesFilled" button keeps its full ink. The
        // later rule for "salesFilledMutedOff" has the same selector strength and adds a colour,
        // so the weaker fill from here still applies to it.
        s += rule("QPushButton", tone, QStringLiteral("background: %1;").arg(salesCss(AppTheme::withOpacity(fill, 0.45))), ":disabled");
    }
    // The date range's OK, muted while both days are not picked yet.
    s += rule("QPushButton", "salesFilledMutedOff", QStringLiteral("color: %1;").arg(c.textMuted.name()), ":disabled");
    // Status pills.
    s += rule("QLabel", "salesSuccess", tintedPill(AppTheme::success(), AppTheme::success(), 0.12));
    // The text is a darker brown than the amber behind it, so it stays readable on the pale tint.
    s += rule("QLabel", "salesAmber", tintedPill(QColor(0xB4, 0x53, 0x09), amber, 0.12));
    s += rule("QLabel", "salesBrand", tintedPill(AppTheme::brand(), AppTheme::brand(), 0.12));
    s += rule("QLabel", "salesDanger", tintedPill(AppTheme::danger(), AppTheme::danger(), 0.12));
    s += rule("QLabel", "salesGrey", tintedPill(grey, grey, 0.10));
    s += rule("QLabel", "salesEmerald", tintedPill(QColor(0x05, 0x96, 0x69), green, 0.12));
    s += rule("QLabel", "salesStorefront", tintedPill(AppTheme::brand(), AppTheme::brand(), 0.10));
    s += rule("QLabel", "salesPaymentTile", tintedPill(green, green, 0.10));
    // Here ink and tint are unrelated: the ordinary text colour on a tint of the brand colour.
    s += rule("QLabel", "salesLedgerStatus", tintedPill(c.textPrimary, AppTheme::brand(), 0.12));
    s += rule("QLabel", "salesCount", QStringLiteral("color: %1; background: %2;").arg(salesCss(Qt::white), salesCss(AppTheme::brand())));
    const std::pair<const char*, QColor> details[] = {{"salesDetailPositive", green},
                                                      {"salesDetailNegative", QColor(0xEF, 0x44, 0x44)},
                                                      {"salesDetailWaiting", amber},
                                                      {"salesDetailOther", grey}};
    // One colour makes the whole label: full strength for the text, 0.10 for the fill and 0.30 for
    // the border. A further status needs just another pair in the table above.
    for (const auto& [tone, colour] : details) {
        // The appended text starts with a space and relies on the semicolon that ends tintedPill's
        // text.
        s += rule("QLabel", tone, tintedPill(colour, colour, 0.10) +
                                      QStringLiteral(" border: 1px solid %1;").arg(salesCss(AppTheme::withOpacity(colour, 0.30))));
    }
    // The title pill of the history and the queue, and its count.
    s += rule("*", "salesTitlePill", QStringLiteral("background: %1;").arg(salesCss(fill)));
    // The ink is the title pill's contrast colour, so on that pill a quarter of it gives a shade
    // between the two: on a dark theme, black at 0.25 over white.
    s += rule("QLabel", "salesTitleCount", tintedPill(ink, ink, 0.25));
    s += rule("QLabel", "salesTitleCountWhite",
              QStringLiteral("color: %1; background: %2;").arg(salesCss(Qt::white), salesCss(AppTheme::withOpacity(ink, 0.25))));
    // Cards, tinted boxes and lines.
    s += rule("*", "salesCard",
              QStringLiteral("background: %1; border: 1px solid %2;")
                  .arg(salesCss(theme.cardColor), salesCss(AppTheme::withOpacity(c.border, 0.6))));
    // Differs from "salesCard" in the border alone, which has its full strength here instead of
    // 0.6.
    s += rule("*", "salesBorderedCard",
              QStringLiteral("background: %1; border: 1px solid %2;").arg(salesCss(theme.cardColor), salesCss(c.border)));
    // Tinting with the text colour makes the box slightly darker where text is dark and slightly
    // lighter where text is light, without a test of the theme.
    s += rule("*", "salesTinted", QStringLiteral("background: %1;").arg(salesCss(AppTheme::withOpacity(c.textPrimary, 0.03))));
    s += rule("*", "salesTintedOutlined",
              QStringLiteral("background: %1; border: 1px solid %2;")
                  .arg(salesCss(AppTheme::withOpacity(c.textPrimary, 0.03)), salesCss(AppTheme::withOpacity(c.border, 0.5))));
    s += rule("*", "salesDividerSoft", QStringLiteral("background: %1;").arg(salesCss(AppTheme::withOpacity(c.border, 0.6))));
    // The dialog's card takes the page background and the boxes take the surface colour, so a box
    // on the card can be told apart by its fill as well as its border.
    s += rule("*", "salesDialogCard",
              QStringLiteral("background: %1; border: 1px solid %2;").arg(salesCss(c.background), salesCss(c.border)));
    s += rule("*", "salesDialogBox",
              QStringLiteral("background: %1; border: 1px solid %2;").arg(salesCss(c.surface), salesCss(c.border)));
    // A payment's date field and its remove control.
    const QColor dateFill = theme.dark ? QColor(0x10, 0x10, 0x10) : QColor(Qt::white);
    s += rule("QPushButton", "salesDateField",
              QStringLiteral("color: %1; background: %2; border: 1px solid %3;")
                  .arg(salesCss(c.textPrimary), salesCss(dateFill), salesCss(AppTheme::withOpacity(c.border, 0.6))));
    // Sets nothing but the border; the control's text and background come from elsewhere.
    s += rule("QPushButton", "salesRemove",
              QStringLiteral("border: 1px solid %1;").arg(salesCss(AppTheme::withOpacity(theme.scheme.error, 0.5))));
    return s;
}

/// The stock pages.
QString stockRules(const AppThemeData& theme) {
    // Writes most colours through the short lambda `hex`, and uses `fixed` for shades that are not
    // among the theme's colours.
    const AppThemeColors& c = theme.colors;
    const bool dark = theme.dark;
    const auto hex = [](const QColor& color) { return cssHexColor(color); };
    // Takes 0xRRGGBB values, the dark theme's first. QColor::fromRgb ignores the alpha byte and
    // gives an opaque colour, so the literals need none; fixed(0x1A1A1A, 0xF7F7F8) is #1A1A1A on a
    // dark theme.
    const auto fixed = [dark](unsigned darkRgb, unsigned lightRgb) { return QColor::fromRgb(dark ? darkRgb : lightRgb); };
    QString s;
    // Lines and cards with their borders at the opacities the pages use.
    for (const int percent : {40, 45}) {
        // The percentage makes both the tone's name and its opacity: 45 gives "stockDivider45"
        // with the border at 0.45. Dividing by 100.0 keeps the fraction, which whole numbers would
        // cut to 0. A tone such as "stockDivider50" has no rule until 50 joins the list.
        s += QStringLiteral("*[tone=\"stockDivider%1\"] { background: %2; }")
                 .arg(percent)
                 .arg(hex(AppTheme::withOpacity(c.border, percent / 100.0)));
    }
    // The same scheme for cards, with a list of its own: 45 exists for dividers but not for cards,
    // and 50 the other way round.
    for (const int percent : {40, 50}) {
        s += QStringLiteral("*[tone=\"stockCard%1\"] { background: %2; border: 1px solid %3; }")
                 .arg(percent)
                 .arg(hex(theme.cardColor), hex(AppTheme::withOpacity(c.border, percent / 100.0)));
    }
    s += rule("*", "stockOutline", QStringLiteral("border: 1px solid %1;").arg(hex(AppTheme::withOpacity(c.border, 0.5))));
    // A summary box is filled under its own name only: the item's page and
    // the restock name theirs otherwise and lay them on the card unfilled.
    s += QStringLiteral("QFrame#summaryBox[tone=\"stockSummaryBox\"] { background: %1; }").arg(hex(fixed(0x1A1A1A, 0xF7F7F8)));
    s += rule("*", "stockTile", QStringLiteral("background: %1;").arg(hex(fixed(0x1A1A1A, 0xF7F7F8))));
    s += rule("*", "stockRestockHeader", QStringLiteral("background: %1;").arg(hex(fixed(0x1A1A1A, 0xF8FAFC))));
    s += rule("*", "stockRecordCard",
              QStringLiteral("background: %1; border: 1px solid %2;")
                  .arg(hex(fixed(0x1A1A1A, 0xF9FAFB)), hex(AppTheme::withOpacity(c.border, 0.6))));
    // The list: its toolbar, table and pages.
    s += rule("QPushButton", "stockToolbarButton",
              QStringLiteral("background: %1; color: %2; border: 1px solid %3;")
                  .arg(hex(theme.cardColor), hex(c.textPrimary), hex(AppTheme::withOpacity(c.border, 0.8))));
    const QColor fill = dark ? QColor(Qt::white) : QColor(Qt::black);
    // The border repeats the fill's colour instead of being left out, so the button keeps the same
    // 1px edge as "stockToolbarButton" when the two stand side by side.
    s += rule("QPushButton", "stockToolbarButtonInverted",
              QStringLiteral("background: %1; color: %2; border: 1px solid %1;")
                  .arg(hex(fill), hex(dark ? QColor(Qt::black) : QColor(Qt::white))));
    s += rule("QLineEdit", "stockSearch", QStringLiteral("background: %1;").arg(hex(roleColor(ColorRole::searchFill, theme))));
    s += rule("*", "stockRowsContent", QStringLiteral("background: %1;").arg(hex(theme.cardColor)));
    s += rule("*", "stockTableHeader", QStringLiteral("background: %1;").arg(hex(fixed(0x1E1E1E, 0xF8FAFC))));
    // A faint veil rather than a fixed shade: white at 0.02 lightens a dark row and black at 0.01
    // darkens a light one, over whatever lies beneath.
    s += rule("*", "stockShadedRow",
              QStringLiteral("background: %1;")
                  .arg(hex(dark ? AppTheme::withOpacity(Qt::white, 0.02) : AppTheme::withOpacity(Qt::black, 0.01))));
    s += rule("QToolButton", "stockPageButton", QStringLiteral("border: 1px solid %1;").arg(hex(c.border)));
    // The faint state is a tone of its own, not ":disabled", so disabling the button does not
    // bring it; the tone has to be set.
    s += rule("QToolButton", "stockPageButtonOff", QStringLiteral("border: 1px solid %1;").arg(hex(AppTheme::withOpacity(c.border, 0.1))));
    // Status badges.
    const QColor red(0xEF, 0x44, 0x44);
    // Captures `hex` by reference, which holds because the lambda is not kept beyond this
    // function.
    const auto badge = [&hex](const QColor& ink, const QColor& back) {
        return QStringLiteral("color: %1; background: %2;").arg(hex(ink), hex(back));
    };
    s += rule("QLabel", "stockIn", badge(QColor(0x16, 0xA3, 0x4A), AppTheme::withOpacity(QColor(0x16, 0xA3, 0x4A), 0.12)));
    s += rule("QLabel", "stockLow", badge(QColor(0xB4, 0x53, 0x09), AppTheme::withOpacity(QColor(0xF5, 0x9E, 0x0B), 0.12)));
    // The text is a deeper red than the tint behind it, the same device as in "stockLow".
    s += rule("QLabel", "stockOut", badge(QColor(0xDC, 0x26, 0x26), AppTheme::withOpacity(red, 0.12)));
    s += rule("QLabel", "stockOther", badge(QColor(Qt::gray), AppTheme::withOpacity(Qt::gray, 0.10)));
    // Unlike the badges above, this one has an opaque fill that depends on the theme.
    s += rule("QLabel", "stockMutedPill", badge(c.textMuted, fixed(0x242424, 0xF5F5F5)));
    // Serial entry: the count, the add control and the chips.
    s += rule("QLabel", "stockSerialCount", badge(c.textMuted, fixed(0x242424, 0xF5F5F5)));
    // Both branches have to be strings already, so the light theme's grey is given as text and
    // skips `hex`.
    s += rule("QPushButton", "stockSerialAdd",
              QStringLiteral("background: %1;").arg(dark ? hex(AppTheme::withOpacity(Qt::white, 0.18)) : QStringLiteral("#777777")));
    s += rule("*", "stockSerialChip",
              QStringLiteral("background: %1; border: 1px solid %2;")
                  .arg(hex(fixed(0x202020, 0xF8FAFC)), hex(AppTheme::withOpacity(c.border, 0.6))));
    // The retry of a load error, the picture's remove control.
    s += rule("QPushButton", "stockRetry", QStringLiteral("color: %1; border: 1px solid %2;").arg(hex(c.textPrimary), hex(c.border)));
    // name() without a format writes #RRGGBB and drops alpha, so both colours are drawn opaque
    // whatever lies behind the button.
    s += rule("QPushButton", "stockImageRemove",
              QStringLiteral("background: %1; border: 1px solid %2;").arg(theme.cardColor.name(), c.border.name()));
    // The import: the template control, the upload zone, badges and footer.
    s += rule("QPushButton", "stockExcel", QStringLiteral("background: black; color: white;"));
    s += rule("*", "stockUploadZone",
              QStringLiteral("border: 1px dashed %1; background: %2;")
                  .arg(hex(AppTheme::withOpacity(c.border, 0.9)), hex(theme.cardColor)));
    s += rule("QLabel", "stockBadge", QStringLiteral("background: %1;").arg(hex(c.surface)));
    // The order counts: "border: none" clears all four sides, and the top line is set after it.
    // The other way round the line would be cleared too.
    s += rule("*", "stockImportFooter",
              QStringLiteral("background: %1; border: none; border-top: 1px solid %2;")
                  .arg(hex(fixed(0x1A1A1A, 0xF9FAFB)), hex(AppTheme::withOpacity(c.border, 0.45))));
    return s;
}

/// The purchasing pages and the receive dialog.
QString purchasingRules(const AppThemeData& theme) {
    const AppThemeColors& c = theme.colors;
    // Writes #AARRGGBB, alpha first, the order in which Qt reads eight digits. It is needed
    // wherever an opacity is applied; plain name() would lose the opacity and paint the colour at
    // full strength. Opaque colours in this builder use name().
    const auto argb = [](const QColor& color) { return color.name(QColor::HexArgb); };
    const QString error = theme.scheme.error.name();
    QString s;
    s += rule("*", "purchasingDetailCard",
              QStringLiteral("background: %1; border: 1px solid %2;")
                  .arg(theme.cardColor.name(), argb(AppTheme::withOpacity(c.border, 0.5))));
    s += rule("*", "purchasingEntryCard", QStringLiteral("border: 1px solid %1;").arg(c.border.name()));
    s += rule("*", "purchasingSummary", QStringLiteral("background: %1;").arg(argb(AppTheme::withOpacity(c.surface, 0.7))));
    // Repeats the fill of "purchasingSummary" and adds muted text, so change the 0.7 in both
    // places.
    s += rule("QLabel", "purchasingNoPayments",
              QStringLiteral("background: %1; color: %2;").arg(argb(AppTheme::withOpacity(c.surface, 0.7)), c.textMuted.name()));
    s += rule("QLabel", "purchasingLineTotal", QStringLiteral("background: %1;").arg(argb(AppTheme::withOpacity(c.textMuted, 0.08))));
    s += rule("QPushButton", "purchasingAddLine",
              QStringLiteral("color: %1; border: 1px solid %2;").arg(c.textPrimary.name(), c.border.name()));
    // The receive dialog.
    s += rule("*", "purchasingModalCard", QStringLiteral("background: %1;").arg(theme.cardColor.name()));
    // The text is white in both themes because it lies on the brand colour, not on the theme's
    // background.
    s += rule("QPushButton", "purchasingPrimary",
              QStringLiteral("background: %1; color: white; border: none;").arg(AppTheme::brand().name()));
    s += rule("QPushButton", "purchasingSecondary",
              QStringLiteral("background: transparent; color: %1; border: 1px solid %2;").arg(c.textPrimary.name(), c.border.name()));
    s += rule("QLabel", "purchasingCounter", QStringLiteral("background: %1;").arg(argb(AppTheme::withOpacity(AppTheme::brand(), 0.1))));
    s += rule("*", "purchasingChip", QStringLiteral("background: %1;").arg(argb(AppTheme::withOpacity(c.textMuted, 0.12))));
    // A tint of the error colour for the fill, the same colour at full strength for the border.
    s += rule("*", "purchasingRefusedChip",
              QStringLiteral("background: %1; border: 1px solid %2;").arg(argb(AppTheme::withOpacity(theme.scheme.error, 0.12)), error));
    s += rule("QLineEdit", "purchasingRefusedInput", QStringLiteral("border: 1px solid %1;").arg(error));
    // Repeats the border for the focused state, so that it outranks a plain QLineEdit:focus rule
    // and the field still shows as refused while the user types in it.
    s += rule("QLineEdit", "purchasingRefusedInput", QStringLiteral("border: 1px solid %1;").arg(error), ":focus");
    // A balance still due on an order.
    s += rule("QLabel", "purchasingBalanceDue", QStringLiteral("color: #B45309;"));
    return s;
}

} // namespace trade_sheet

QString tradeStyleSheet(const AppThemeData& theme) {
    using namespace trade_sheet;
    // The tones of the four parts do not overlap, so their order here does not change the result.
    // The whole text is built anew at each call.
    return tillRules(theme) + salesRules(theme) + stockRules(theme) + purchasingRules(theme);
}

void setTone(QWidget* widget, const QString& tone) {
    // A property that was never set reads as an empty string, so an empty tone on a fresh widget
    // ends here as well. Returning early spares the cost of a repolish when nothing changes.
    // `widget` must not be null.
    if (widget->property("tone").toString() == tone) {
        return;
    }
    // An invalid QVariant removes the dynamic property altogether, where an empty string would
    // leave it in place with an empty value.
    widget->setProperty("tone", tone.isEmpty() ? QVariant() : QVariant(tone));
    // A widget not polished yet needs nothing more: Qt polishes it before it is first shown, and
    // the tone is read then.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // unpolish drops what the style worked out for the old tone, polish matches the rules
        // against the new one, and update asks for a repaint. The rules above select a widget by
        // its own tone and not by its parent's, so its children are left alone.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}
