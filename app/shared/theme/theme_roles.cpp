/*
 * Gives colours and looks names that widgets carry as dynamic properties, and writes the
 * style-sheet rules that match those properties. The setters store a name such as "muted" on a
 * widget through setRole, which polishes it again if it was already polished; roleRules writes,
 * for one theme, the rules that select on those names. A change of theme therefore needs a new
 * sheet, not new calls on the widgets. roleColor is the one source of a role's colour, for the
 * sheet and for code that paints by itself. The names in kRoles, buttonRoleName and setStyleRole
 * have to agree with the selectors, because a name without a rule simply matches nothing.
 */
#include "app/shared/theme/theme_roles.hpp"

#include "app/shared/theme/theme_controller.hpp"

#include <QStyle>
#include <QVariant>
#include <QWidget>

namespace {

// Takes 0xRRGGBB and gives an opaque colour: 0x9333EA becomes red 0x93, green 0x33, blue 0xEA.
// Bits above the lowest 24 are dropped, so an opacity cannot be passed this way; use withAlpha for
// that.
QColor hex(unsigned value) {
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

QColor withAlpha(const QColor& color, double opacity) {
    return AppTheme::withOpacity(color, opacity);
}

// Writes a colour in a form the style sheet can read. An invalid colour, which is what
// ColorRole::none resolves to, comes out as "transparent", so a rule never gets an empty value.
QString sheetColor(const QColor& color) {
    if (!color.isValid() || color.alpha() == 0) {
        return QStringLiteral("transparent");
    }
    // The short hex form has no place for opacity, so it serves opaque colours only; others are
    // written with their alpha as a number from 0 to 255, as in "rgba(0, 0, 0, 18)".
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// One row of kRoles, the table behind roleName, allColorRoles and the per-role rules of roleRules.
// ColorRole::none has no row, and a role left out of the table has an empty name, so setting it on
// a widget clears the property instead. The names are also what `{role}` stands for in rich text,
// so renaming one changes what resolveRoleText accepts.
struct RoleEntry {
    ColorRole role;
    const char* name;
};

// clang-format off
constexpr RoleEntry kRoles[] = {
    {ColorRole::transparent, "transparent"},
    {ColorRole::text, "text"},
    {ColorRole::muted, "muted"},
    {ColorRole::background, "background"},
    {ColorRole::surface, "surface"},
    {ColorRole::surfaceAlt, "surfaceAlt"},
    {ColorRole::border, "border"},
    {ColorRole::card, "card"},
    {ColorRole::input, "input"},
    {ColorRole::menu, "menu"},
    {ColorRole::error, "error"},
    {ColorRole::accent, "accent"},
    {ColorRole::onAccent, "onAccent"},
    {ColorRole::success, "success"},
    {ColorRole::warning, "warning"},
    {ColorRole::danger, "danger"},
    {ColorRole::updateGreen, "updateGreen"},
    {ColorRole::textWash3, "textWash3"},
    {ColorRole::textWash4, "textWash4"},
    {ColorRole::textWash6, "textWash6"},
    {ColorRole::textWash7, "textWash7"},
    {ColorRole::textWash8, "textWash8"},
    {ColorRole::textWash10, "textWash10"},
    {ColorRole::mutedWash8, "mutedWash8"},
    {ColorRole::mutedWash12, "mutedWash12"},
    {ColorRole::accentWash4, "accentWash4"},
    {ColorRole::accentWash10, "accentWash10"},
    {ColorRole::accentWash12, "accentWash12"},
    {ColorRole::accentAt60, "accentAt60"},
    {ColorRole::accentAt85, "accentAt85"},
    {ColorRole::successWash12, "successWash12"},
    {ColorRole::warningWash12, "warningWash12"},
    {ColorRole::dangerWash8, "dangerWash8"},
    {ColorRole::dangerWash10, "dangerWash10"},
    {ColorRole::dangerWash12, "dangerWash12"},
    {ColorRole::dangerAt35, "dangerAt35"},
    {ColorRole::dangerAt50, "dangerAt50"},
    {ColorRole::errorWash12, "errorWash12"},
    {ColorRole::errorAt50, "errorAt50"},
    {ColorRole::updateGreenWash12, "updateGreenWash12"},
    {ColorRole::onAccentWash18, "onAccentWash18"},
    {ColorRole::surfaceAt70, "surfaceAt70"},
    {ColorRole::borderAt10, "borderAt10"},
    {ColorRole::borderAt30, "borderAt30"},
    {ColorRole::borderAt40, "borderAt40"},
    {ColorRole::borderAt45, "borderAt45"},
    {ColorRole::borderAt50, "borderAt50"},
    {ColorRole::borderAt60, "borderAt60"},
    {ColorRole::borderAt80, "borderAt80"},
    {ColorRole::borderAt90, "borderAt90"},
    {ColorRole::dialogText, "dialogText"},
    {ColorRole::summaryFill, "summaryFill"},
    {ColorRole::popupFill, "popupFill"},
    {ColorRole::popupBorder, "popupBorder"},
    {ColorRole::invertedFill, "invertedFill"},
    {ColorRole::invertedText, "invertedText"},
    {ColorRole::paper, "paper"},
    {ColorRole::paperInk, "paperInk"},
    {ColorRole::paperRule, "paperRule"},
    {ColorRole::paperBlack, "paperBlack"},
    {ColorRole::codeFill, "codeFill"},
    {ColorRole::codeText, "codeText"},
    {ColorRole::dangerSoft, "dangerSoft"},
    {ColorRole::neutral, "neutral"},
    {ColorRole::purple, "purple"},
    {ColorRole::cyan, "cyan"},
    {ColorRole::purpleWash12, "purpleWash12"},
    {ColorRole::cyanWash12, "cyanWash12"},
    {ColorRole::neutralWash12, "neutralWash12"},
    {ColorRole::statFill, "statFill"},
    {ColorRole::emptyFill, "emptyFill"},
    {ColorRole::fieldFill, "fieldFill"},
    {ColorRole::chosenWash, "chosenWash"},
    {ColorRole::actionFill, "actionFill"},
    {ColorRole::actionText, "actionText"},
    {ColorRole::toastText, "toastText"},
    {ColorRole::toastMuted, "toastMuted"},
    {ColorRole::amber, "amber"},
    {ColorRole::emerald, "emerald"},
    {ColorRole::violet, "violet"},
    {ColorRole::slate, "slate"},
    {ColorRole::grey, "grey"},
    {ColorRole::nightFill, "nightFill"},
    {ColorRole::tillFieldFill, "tillFieldFill"},
    {ColorRole::searchFill, "searchFill"},
    {ColorRole::tableHeadFill, "tableHeadFill"},
    {ColorRole::rowStripe, "rowStripe"},
};
// clang-format on

void setRole(QWidget* widget, const char* property, const QString& value) {
    // An empty value means "no role", and the property is then expected to be absent, not empty.
    // Asking for what the widget already has ends here, which spares it a needless polish when a
    // screen sets the same role again and again.
    const QVariant now = widget->property(property);
    if (value.isEmpty() ? !now.isValid() : now.toString() == value) {
        return;
    }
    // Setting an invalid QVariant removes a dynamic property, so the selectors for it stop
    // matching.
    widget->setProperty(property, value.isEmpty() ? QVariant() : QVariant(value));
    // The sheet's property selectors are matched when a widget is polished.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // Unpolish comes first so that the style lets go of what it worked out for the old value
        // before it matches the rules again. A widget not yet polished skips this, as its first
        // polish will read the property anyway.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        widget->update();
    }
}

// ColorRole::none and ColorRole::transparent differ here: none removes the property, so other
// rules decide the look, while transparent stays as a name and its rule actively paints nothing.
void setColorRole(QWidget* widget, const char* property, ColorRole role) {
    setRole(widget, property, role == ColorRole::none ? QString() : roleName(role));
}

} // namespace

// The roles in the order of kRoles, gathered at the first call and kept for the life of the
// program, so the reference stays valid. resolveRoleText searches this list and can use
// ColorRole::none as its "not found" mark because none is not in it.
const QList<ColorRole>& allColorRoles() {
    static const QList<ColorRole> roles = [] {
        QList<ColorRole> list;
        for (const RoleEntry& entry : kRoles) {
            list.append(entry.role);
        }
        return list;
    }();
    return roles;
}

// This list is kept by hand: a new ground for inputs that is added to kRoles and roleColor does
// not appear here until it is added here too.
const QList<ColorRole>& inputGroundRoles() {
    static const QList<ColorRole> roles{ColorRole::input, ColorRole::fieldFill, ColorRole::tillFieldFill,
                                        ColorRole::searchFill, ColorRole::card};
    return roles;
}

// Searches the table from the top and gives an empty string for a role without a row; setRole
// takes that as the order to remove the property.
QString roleName(ColorRole role) {
    for (const RoleEntry& entry : kRoles) {
        if (entry.role == role) {
            return QString::fromLatin1(entry.name);
        }
    }
    return {};
}

// Each name is repeated by hand in a `buttonRole` selector of roleRules, so the two must be
// changed together. The switch has no default, which lets a compiler warn when a new ButtonRole
// has no name here.
QString buttonRoleName(ButtonRole role) {
    switch (role) {
    case ButtonRole::none:
        return {};
    case ButtonRole::primary:
        return QStringLiteral("primary");
    case ButtonRole::danger:
        return QStringLiteral("danger");
    case ButtonRole::success:
        return QStringLiteral("success");
    case ButtonRole::outlined:
        return QStringLiteral("outlined");
    case ButtonRole::quiet:
        return QStringLiteral("quiet");
    case ButtonRole::mutedText:
        return QStringLiteral("mutedText");
    case ButtonRole::segment:
        return QStringLiteral("segment");
    case ButtonRole::inverted:
        return QStringLiteral("inverted");
    case ButtonRole::action:
        return QStringLiteral("action");
    case ButtonRole::actionSecondary:
        return QStringLiteral("actionSecondary");
    case ButtonRole::dialogDanger:
        return QStringLiteral("dialogDanger");
    case ButtonRole::dialogCancel:
        return QStringLiteral("dialogCancel");
    case ButtonRole::toastAction:
        return QStringLiteral("toastAction");
    case ButtonRole::toastOpen:
        return QStringLiteral("toastOpen");
    case ButtonRole::settingsOutlined:
        return QStringLiteral("settingsOutlined");
    case ButtonRole::settingsFilled:
        return QStringLiteral("settingsFilled");
    case ButtonRole::dangerOutlined:
        return QStringLiteral("dangerOutlined");
    case ButtonRole::dangerFilled:
        return QStringLiteral("dangerFilled");
    }
    return {};
}

// Answers just for the six roles held in AppThemeColors, and takes those colours instead of a
// whole theme. That is what lets paintedRoleColor pass the half-blended colours of the controller
// while a change runs. For any other role the empty answer sends it on to roleColor, so washes and
// fixed colours jump to the new theme at the start of the blend.
std::optional<QColor> themeRoleColor(ColorRole role, const AppThemeColors& colors) {
    switch (role) {
    case ColorRole::text:
        return colors.textPrimary;
    case ColorRole::muted:
        return colors.textMuted;
    case ColorRole::background:
        return colors.background;
    case ColorRole::surface:
        return colors.surface;
    case ColorRole::surfaceAlt:
        return colors.surfaceAlt;
    case ColorRole::border:
        return colors.border;
    default:
        return std::nullopt;
    }
}

// Resolves a role within the given theme, which need not be the one being shown. A role with no
// colour gives an invalid QColor, not black.
QColor roleColor(ColorRole role, const AppThemeData& theme) {
    const AppThemeColors& c = theme.colors;
    const bool dark = theme.dark;
    switch (role) {
    case ColorRole::none:
        return {};
    case ColorRole::transparent:
        // Black at alpha 0 is still a valid colour, unlike the result for none, so callers can
        // tell "paint nothing" from "no role".
        return QColor(0, 0, 0, 0);
    case ColorRole::text:
    case ColorRole::muted:
    case ColorRole::background:
    case ColorRole::surface:
    case ColorRole::surfaceAlt:
    case ColorRole::border:
        // The optional is read without a check, so the roles grouped here must be the same ones
        // themeRoleColor has cases for. Adding one here alone would read an empty optional.
        return *themeRoleColor(role, c);
    case ColorRole::card:
        return theme.cardColor;
    case ColorRole::input:
        return theme.inputFill;
    case ColorRole::menu:
        return theme.menuBackground;
    case ColorRole::error:
        return theme.scheme.error;
    case ColorRole::accent:
        return AppTheme::brand();
    case ColorRole::onAccent:
        return hex(0xFFFFFF);
    case ColorRole::success:
        return AppTheme::success();
    case ColorRole::warning:
        return AppTheme::warning();
    case ColorRole::danger:
        return AppTheme::danger();
    case ColorRole::updateGreen:
        return AppTheme::updateGreen();
    case ColorRole::textWash3:
        // In the Wash and At roles the number in the name is the opacity in percent: textWash3 is
        // the text colour at 0.03, borderAt45 the border colour at 0.45. Keep name and number in
        // step, since screens choose the role by its name.
        return withAlpha(c.textPrimary, 0.03);
    case ColorRole::textWash4:
        return withAlpha(c.textPrimary, 0.04);
    case ColorRole::textWash6:
        return withAlpha(c.textPrimary, 0.06);
    case ColorRole::textWash7:
        return withAlpha(c.textPrimary, 0.07);
    case ColorRole::textWash8:
        return withAlpha(c.textPrimary, 0.08);
    case ColorRole::textWash10:
        return withAlpha(c.textPrimary, 0.1);
    case ColorRole::mutedWash8:
        return withAlpha(c.textMuted, 0.08);
    case ColorRole::mutedWash12:
        return withAlpha(c.textMuted, 0.12);
    case ColorRole::accentWash4:
        return withAlpha(AppTheme::brand(), 0.04);
    case ColorRole::accentWash10:
        return withAlpha(AppTheme::brand(), 0.1);
    case ColorRole::accentWash12:
        return withAlpha(AppTheme::brand(), 0.12);
    case ColorRole::accentAt60:
        return withAlpha(AppTheme::brand(), 0.6);
    case ColorRole::accentAt85:
        return withAlpha(AppTheme::brand(), 0.85);
    case ColorRole::successWash12:
        return withAlpha(AppTheme::success(), 0.12);
    case ColorRole::warningWash12:
        return withAlpha(AppTheme::warning(), 0.12);
    case ColorRole::dangerWash8:
        return withAlpha(AppTheme::danger(), 0.08);
    case ColorRole::dangerWash10:
        return withAlpha(AppTheme::danger(), 0.1);
    case ColorRole::dangerWash12:
        return withAlpha(AppTheme::danger(), 0.12);
    case ColorRole::dangerAt35:
        return withAlpha(AppTheme::danger(), 0.35);
    case ColorRole::dangerAt50:
        return withAlpha(AppTheme::danger(), 0.5);
    case ColorRole::errorWash12:
        return withAlpha(theme.scheme.error, 0.12);
    case ColorRole::errorAt50:
        return withAlpha(theme.scheme.error, 0.5);
    case ColorRole::updateGreenWash12:
        return withAlpha(AppTheme::updateGreen(), 0.12);
    case ColorRole::onAccentWash18:
        return withAlpha(hex(0xFFFFFF), 0.18);
    case ColorRole::surfaceAt70:
        return withAlpha(c.surface, 0.7);
    case ColorRole::borderAt10:
        return withAlpha(c.border, 0.1);
    case ColorRole::borderAt30:
        return withAlpha(c.border, 0.3);
    case ColorRole::borderAt40:
        return withAlpha(c.border, 0.4);
    case ColorRole::borderAt45:
        return withAlpha(c.border, 0.45);
    case ColorRole::borderAt50:
        return withAlpha(c.border, 0.5);
    case ColorRole::borderAt60:
        return withAlpha(c.border, 0.6);
    case ColorRole::borderAt80:
        return withAlpha(c.border, 0.8);
    case ColorRole::borderAt90:
        return withAlpha(c.border, 0.9);
    case ColorRole::dialogText:
        // In the pairs from here on, the first value is for the dark theme and the second for the
        // light one.
        return dark ? hex(0xBDBDBD) : hex(0x6B7280);
    case ColorRole::summaryFill:
        return dark ? hex(0x1C1C1C) : hex(0xF8F8F8);
    case ColorRole::popupFill:
        return dark ? hex(0x1E1E1E) : hex(0xFFFFFF);
    case ColorRole::popupBorder:
        return dark ? hex(0x333333) : hex(0xE5E7EB);
    case ColorRole::invertedFill:
        return dark ? hex(0xF5F5F5) : hex(0x111827);
    case ColorRole::invertedText:
        return dark ? hex(0x111827) : hex(0xFFFFFF);
    case ColorRole::paper:
        // The four paper roles do not look at the theme: the sheet stays white with dark ink in
        // the dark theme too. Text laid on it should therefore use paperInk or paperBlack, as the
        // ordinary text role changes with the theme.
        return hex(0xFFFFFF);
    case ColorRole::paperInk:
        return hex(0x111827);
    case ColorRole::paperRule:
        return hex(0xE5E7EB);
    case ColorRole::paperBlack:
        return hex(0x000000);
    case ColorRole::codeFill:
        return hex(0x111827);
    case ColorRole::codeText:
        return hex(0xE5E7EB);
    case ColorRole::dangerSoft:
        return hex(0xEF4444);
    case ColorRole::neutral:
        return hex(0x6B7280);
    case ColorRole::purple:
        return hex(0x9333EA);
    case ColorRole::cyan:
        return hex(0x06B6D4);
    case ColorRole::purpleWash12:
        return withAlpha(hex(0x9333EA), 0.12);
    case ColorRole::cyanWash12:
        return withAlpha(hex(0x06B6D4), 0.12);
    case ColorRole::neutralWash12:
        return withAlpha(hex(0x6B7280), 0.12);
    case ColorRole::statFill:
        return dark ? hex(0x1A1A1A) : hex(0xF8FAFC);
    case ColorRole::emptyFill:
        return dark ? hex(0x101010) : hex(0xF8FAFC);
    case ColorRole::fieldFill:
        return dark ? hex(0x101010) : hex(0xFFFFFF);
    case ColorRole::chosenWash:
        // The 18 is an alpha out of 255, about 7 percent: a thin white veil on dark grounds and a
        // thin black one on light grounds, so the ground beneath still shows.
        return dark ? QColor(255, 255, 255, 18) : QColor(0, 0, 0, 18);
    case ColorRole::actionFill:
        return dark ? hex(0xFFFFFF) : hex(0x000000);
    case ColorRole::actionText:
        return dark ? hex(0x000000) : hex(0xFFFFFF);
    case ColorRole::toastText:
        return dark ? hex(0x09090B) : hex(0xFFFFFF);
    case ColorRole::toastMuted:
        return dark ? hex(0x71717A) : hex(0xA1A1AA);
    case ColorRole::amber:
        return hex(0xB45309);
    case ColorRole::emerald:
        return hex(0x10B981);
    case ColorRole::violet:
        return hex(0x8B5CF6);
    case ColorRole::slate:
        return hex(0x64748B);
    case ColorRole::grey:
        return hex(0x9E9E9E);
    case ColorRole::nightFill:
        return hex(0x111111);
    case ColorRole::tillFieldFill:
        return dark ? hex(0x1C1C1C) : hex(0xF5F5F5);
    case ColorRole::searchFill:
        return dark ? hex(0x1A1A1A) : hex(0xF8FAFC);
    case ColorRole::tableHeadFill:
        return dark ? hex(0x1A1A1A) : hex(0xF8FAFC);
    case ColorRole::rowStripe:
        // White at 2 percent lightens a dark ground and black at 1 percent darkens a light one.
        // Being translucent, the stripe takes on the colour of whatever it lies over.
        return dark ? withAlpha(hex(0xFFFFFF), 0.02) : withAlpha(hex(0x000000), 0.01);
    }
    return {};
}

// Uses the theme the controller is heading for. During a blend that is already the new one, so
// painting code that should follow the blend calls paintedRoleColor instead.
QColor roleColor(ColorRole role) {
    return roleColor(role, AppTheme::current());
}

// Each of these setters writes a property of its own, so one widget can hold a text, a fill and a
// border role side by side, and clearing one with ColorRole::none leaves the others alone.
void setTextRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "textRole", role);
}

void setFillRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "fillRole", role);
}

void setBorderRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "borderRole", role);
}

// The rule for this role also sets the other three sides to no border, so it is not an addition to
// a full border given by setBorderRole.
void setBottomBorderRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "bottomBorderRole", role);
}

void setHoverFillRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "hoverFillRole", role);
}

void setFocusBorderRole(QWidget* widget, ColorRole role) {
    setColorRole(widget, "focusBorderRole", role);
}

// Accepts a QWidget, but the button rules in roleRules select QPushButton, so on another kind of
// widget those rules have no effect. On a push button they weigh more than the `*` rules of a fill
// or text role, because they name the type as well, and so win where both set the same property.
void setButtonRole(QWidget* button, ButtonRole role) {
    setRole(button, "buttonRole", buttonRoleName(role));
}

// For widgets whose look covers several colours or reaches into their children. As with the other
// setters the name is stored as a property, and StyleRole::none leaves it empty, which removes the
// property.
void setStyleRole(QWidget* widget, StyleRole role) {
    QString name;
    switch (role) {
    case StyleRole::none:
        break;
    case StyleRole::formField:
        name = QStringLiteral("formField");
        break;
    case StyleRole::segmentedChoice:
        name = QStringLiteral("segmentedChoice");
        break;
    case StyleRole::suggestionPopup:
        name = QStringLiteral("suggestionPopup");
        break;
    case StyleRole::accountMenu:
        name = QStringLiteral("accountMenu");
        break;
    case StyleRole::calendarPopup:
        name = QStringLiteral("calendarPopup");
        break;
    case StyleRole::rowsOnCard:
        name = QStringLiteral("rowsOnCard");
        break;
    }
    setRole(widget, "styleRole", name);
}

QString roleRules(const AppThemeData& theme) {
    QString sheet;
    // Fills and borders first, so that a text role given with them wins
    // nothing from them; each property is its own rule.
    for (const RoleEntry& entry : kRoles) {
        // Each role gets a rule for each colour property, so a role added to kRoles works with all
        // the setters at once. For borderRole, bottomBorderRole and focusBorderRole on the same
        // widget the unfocused rules weigh the same, and the one written later wins; the order of
        // kRoles then decides.
        const QString name = QString::fromLatin1(entry.name);
        const QString colour = sheetColor(roleColor(entry.role, theme));
        sheet += QStringLiteral("*[fillRole=\"%1\"] { background: %2; }").arg(name, colour);
        sheet += QStringLiteral("*[borderRole=\"%1\"] { border: 1px solid %2; }").arg(name, colour);
        sheet += QStringLiteral("*[bottomBorderRole=\"%1\"] { border: none; border-bottom: 1px solid %2; }").arg(name, colour);
        // The `:hover` state makes this rule weigh more than a plain fillRole rule, so it wins
        // under the pointer whichever of the two roles comes first in the table.
        sheet += QStringLiteral("*[hoverFillRole=\"%1\"]:hover { background: %2; }").arg(name, colour);
        // Without focus the widget already has a border, one pixel wide and transparent. Focus
        // then changes a colour and not a size, so the content does not shift by a pixel.
        sheet += QStringLiteral("*[focusBorderRole=\"%1\"] { border: 1px solid transparent; }"
                                "*[focusBorderRole=\"%1\"]:focus { border: 1px solid %2; }")
                     .arg(name, colour);
        sheet += QStringLiteral("*[textRole=\"%1\"] { color: %2; }").arg(name, colour);
    }
    // Passes the theme on explicitly. The one-argument roleColor would read the controller's
    // theme, and the sheet would be wrong whenever it is built for another one.
    auto c = [&theme](ColorRole role) { return sheetColor(roleColor(role, theme)); };
    const QString white = c(ColorRole::onAccent);
    // A state rule lists just what differs from the base rule: when disabled, the fill drops to
    // the accent at 60 percent while `border: none` still holds from the rule before it.
    sheet += QStringLiteral("QPushButton[buttonRole=\"primary\"] { background: %1; color: %2; border: none; }"
                            "QPushButton[buttonRole=\"primary\"]:disabled { background: %3; color: %2; }")
                 .arg(c(ColorRole::accent), white, c(ColorRole::accentAt60));
    sheet += QStringLiteral("QPushButton[buttonRole=\"danger\"] { background: %1; color: %2; border: none; }")
                 .arg(c(ColorRole::danger), white);
    sheet += QStringLiteral("QPushButton[buttonRole=\"success\"] { background: %1; color: %2; border: none; }")
                 .arg(c(ColorRole::success), white);
    sheet += QStringLiteral("QPushButton[buttonRole=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; }")
                 .arg(c(ColorRole::text), c(ColorRole::border));
    sheet += QStringLiteral("QPushButton[buttonRole=\"quiet\"] { background: transparent; color: %1; border: none; }"
                            "QPushButton[buttonRole=\"quiet\"]:hover { background: %2; }")
                 .arg(c(ColorRole::text), c(ColorRole::surface));
    sheet += QStringLiteral("QPushButton[buttonRole=\"mutedText\"] { background: transparent; color: %1; border: none; }")
                 .arg(c(ColorRole::muted));
    // The checked segment draws its border in the colour of its fill. Leaving the border out would
    // make the button two pixels smaller each way than its unchecked neighbours.
    sheet += QStringLiteral("QPushButton[buttonRole=\"segment\"] { background: transparent; color: %1; border: 1px solid %2; }"
                            "QPushButton[buttonRole=\"segment\"]:checked { background: %3; color: %4; border: 1px solid %3; }")
                 .arg(c(ColorRole::text), c(ColorRole::border), c(ColorRole::invertedFill), c(ColorRole::invertedText));
    // Composite widgets.
    const QString field = QStringLiteral("QLineEdit[styleRole=\"formField\"], QPlainTextEdit[styleRole=\"formField\"],"
                                         " QTextEdit[styleRole=\"formField\"], QComboBox[styleRole=\"formField\"]");
    // The field text is a list of four selectors and each must carry `:focus` itself; adding it
    // once at the end would reach the combo box alone. Each selector ends in a quote and a
    // bracket, so replacing that pair turns `QLineEdit[styleRole="formField"]` into
    // `QLineEdit[styleRole="formField"]:focus`, and likewise for the rest. The replacement works
    // in place, hence the copy.
    const QString focused = QString(field).replace(QStringLiteral("\"]"), QStringLiteral("\"]:focus"));
    // Here %1 and %5 are whole selector lists and the others are colours. The drop-down list of a
    // combo box is a widget inside it and does not share its ground, so it gets a rule of its own
    // with the card colour.
    sheet += QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; } %5 { border: 1px solid %6; }"
                            "QComboBox[styleRole=\"formField\"] QAbstractItemView { background: %7; color: %3; }")
                 .arg(field, c(ColorRole::fieldFill), c(ColorRole::text), c(ColorRole::borderAt60), focused,
                      c(ColorRole::accent), c(ColorRole::card));
    sheet += QStringLiteral("QListView[styleRole=\"suggestionPopup\"] { background: %1; color: %2; border: 1px solid %3; }")
                 .arg(c(ColorRole::card), c(ColorRole::text), c(ColorRole::borderAt60));
    // The role sits on the container and the rules reach its children, so the buttons inside need
    // no role of their own. The caption is found by its object name: a label not called
    // choiceCaption stays uncoloured by this. The border at 0.55 has no role in the table and is
    // worked out here.
    sheet += QStringLiteral("*[styleRole=\"segmentedChoice\"] QLabel#choiceCaption { color: %1; }"
                            "*[styleRole=\"segmentedChoice\"] QPushButton { background: %2; color: %3; border: 1px solid %4; }"
                            "*[styleRole=\"segmentedChoice\"] QPushButton:checked { background: %5; color: %6; border: 1px solid %5; }")
                 .arg(c(ColorRole::muted), c(ColorRole::fieldFill), c(ColorRole::text),
                      sheetColor(withAlpha(theme.colors.border, 0.55)),
                      sheetColor(theme.dark ? hex(0xFFFFFF) : hex(0x000000)), sheetColor(theme.dark ? hex(0x000000) : hex(0xFFFFFF)));
    // A list's rows inside a card: neither the scroll area (its viewport
    // with it) nor the widget it scrolls has a ground of its own.
    sheet += QStringLiteral("QAbstractScrollArea[styleRole=\"rowsOnCard\"],"
                            " QAbstractScrollArea[styleRole=\"rowsOnCard\"] > QWidget#qt_scrollarea_viewport > QWidget"
                            " { background: transparent; border: none; }");
    // The separator is drawn by its background, so giving it the border colour makes the lines
    // inside the menu match its frame.
    sheet += QStringLiteral("QMenu[styleRole=\"accountMenu\"] { background: %1; border: 1px solid %2; }"
                            "QMenu[styleRole=\"accountMenu\"]::separator { background: %2; }")
                 .arg(sheetColor(theme.dark ? hex(0x1C1C1C) : hex(0xFFFFFF)), c(ColorRole::border));
    // These two swap with the theme: paperLike is the button's ground and ink the text on it. In
    // the dark theme that is a white button with black text, in the light theme a black button
    // with white text.
    const QColor ink = theme.dark ? hex(0x000000) : hex(0xFFFFFF);
    const QColor paperLike = theme.dark ? hex(0xFFFFFF) : hex(0x000000);
    // The two roles share their normal look, but the disabled rule is for action alone. There the
    // fill falls to 0.6 and the text to 0.7, so the label fades less than the button.
    sheet += QStringLiteral("QPushButton[buttonRole=\"inverted\"], QPushButton[buttonRole=\"action\"] { background: %1; color: %2; }"
                            "QPushButton[buttonRole=\"action\"]:disabled { background: %3; color: %4; }")
                 .arg(sheetColor(paperLike), sheetColor(ink), sheetColor(withAlpha(paperLike, 0.6)), sheetColor(withAlpha(ink, 0.7)));
    // The secondary button has a ground near the theme's own, so its text takes paperLike, the
    // colour that serves as ground for the main action button: white on 0x1C1C1C in the dark
    // theme, black on 0xF5F5F5 in the light one.
    const QColor soft = theme.dark ? hex(0x1C1C1C) : hex(0xF5F5F5);
    sheet += QStringLiteral("QPushButton[buttonRole=\"actionSecondary\"] { background: %1; color: %2; }"
                            "QPushButton[buttonRole=\"actionSecondary\"]:disabled { background: %3; color: %4; }")
                 .arg(sheetColor(soft), sheetColor(paperLike), sheetColor(withAlpha(soft, 0.6)), sheetColor(withAlpha(paperLike, 0.7)));
    // Appends the rules for a filled button whose text keeps its colour when disabled. The
    // disabled opacity is a share of the fill's own: an opaque fill goes to 0.6, and one at 0.5
    // would go to 0.3, where a fixed 0.6 would make it stronger than when enabled.
    const auto filled = [&sheet](const QString& role, const QColor& fill, const QColor& text) {
        sheet += QStringLiteral("QPushButton[buttonRole=\"%1\"] { background: %2; color: %3; }"
                                "QPushButton[buttonRole=\"%1\"]:disabled { background: %4; color: %3; }")
                     .arg(role, sheetColor(fill), sheetColor(text), sheetColor(withAlpha(fill, fill.alphaF() * 0.6)));
    };
    filled(QStringLiteral("dialogDanger"), AppTheme::danger(), hex(0xFFFFFF));
    // Disabled, this button changes its text to the muted role and keeps its border.
    sheet += QStringLiteral("QPushButton[buttonRole=\"settingsOutlined\"] { color: %1; background: transparent; border: 1px solid %2; }"
                            "QPushButton[buttonRole=\"settingsOutlined\"]:disabled { color: %3; }")
                 .arg(c(ColorRole::text), c(ColorRole::border), c(ColorRole::muted));
    const QColor inverted = roleColor(ColorRole::invertedFill, theme);
    sheet += QStringLiteral("QPushButton[buttonRole=\"settingsFilled\"] { color: %1; background: %2; border: none; }"
                            "QPushButton[buttonRole=\"settingsFilled\"]:disabled { background: %3; }")
                 .arg(c(ColorRole::invertedText), sheetColor(inverted), sheetColor(withAlpha(inverted, 0.5)));
    const QColor red = AppTheme::danger();
    // For the outlined button %1 is both text and border, and %2 fades the two together to 0.4
    // when disabled. The filled one uses the same red as its ground and fades that to 0.45, with
    // its text unchanged.
    sheet += QStringLiteral("QPushButton[buttonRole=\"dangerOutlined\"] { color: %1; background: transparent; border: 1px solid %1; }"
                            "QPushButton[buttonRole=\"dangerOutlined\"]:disabled { color: %2; border-color: %2; }"
                            "QPushButton[buttonRole=\"dangerFilled\"] { color: %3; background: %1; border: none; }"
                            "QPushButton[buttonRole=\"dangerFilled\"]:disabled { background: %4; }")
                 .arg(sheetColor(red), sheetColor(withAlpha(red, 0.4)), c(ColorRole::onAccent), sheetColor(withAlpha(red, 0.45)));
    filled(QStringLiteral("dialogCancel"), theme.dark ? hex(0x262626) : hex(0xF3F4F6), theme.dark ? hex(0xFFFFFF) : hex(0x374151));
    // These colours run against the theme: dark text on a faint black wash in the dark theme,
    // white text on a faint white wash (31 of 255, about 12 percent) in the light one. They suit a
    // toast that is itself light in the dark theme and dark in the light theme, as the toastText
    // role also assumes.
    sheet += QStringLiteral("QPushButton[buttonRole=\"toastAction\"] { background: %1; color: %2; }"
                            "QPushButton[buttonRole=\"toastOpen\"] { background: %3; color: %4; }")
                 .arg(sheetColor(theme.dark ? QColor(0, 0, 0, 18) : QColor(255, 255, 255, 31)),
                      sheetColor(theme.dark ? hex(0x09090B) : hex(0xFFFFFF)), sheetColor(theme.dark ? hex(0x000000) : hex(0xFFFFFF)),
                      sheetColor(theme.dark ? hex(0xFFFFFF) : hex(0x000000)));
    return sheet;
}
