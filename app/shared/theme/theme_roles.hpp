#pragma once

// Colours by role. A widget never writes a colour into its own style sheet:
// it names the role of its text, fill or border, and the application style
// sheet (AppThemeData::styleSheet(), put in force by ThemeController on every
// change of theme) gives that role its colour in the theme shown. A theme
// change therefore reaches every widget by itself; nothing restyles.
//
//     setTextRole(caption, ColorRole::muted);
//     setFillRole(badge, ColorRole::successWash12);
//
// The roles are properties the sheet selects on: `textRole` (color),
// `fillRole` (background), `borderRole` (a 1px solid border; a widget's own
// sheet may change its style, width or radius, never its colour),
// `bottomBorderRole` (only a 1px rule below), `hoverFillRole` (background
// while the pointer is over it), `focusBorderRole` (a 1px solid border while
// the widget has the focus, a clear one otherwise; its own sheet sets no
// border), `buttonRole` (a push button's fill and text in all its states,
// see ButtonRole) and `styleRole` (a composite widget whose parts are
// coloured together, see StyleRole). A widget's own sheet keeps sizes,
// paddings, radii and fonts. Setting a role on a widget already on screen
// re-polishes it, so the new role shows at once.
//
// Widgets that paint themselves read roleColor() (or AppTheme::colors(), which
// follows the blend) when they paint.

#include "app/shared/theme/app_theme.hpp"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

/// The colours a widget may name. The plain roles are the theme's colour
/// roles and fixed accents; the `...WashNN` and `...AtNN` roles are a role at
/// NN% opacity (a wash behind text, a softened line).
enum class ColorRole {
    none, ///< no role: the widget takes the application's colours
    transparent,
    // The theme's roles.
    text,       ///< main text and icons
    muted,      ///< secondary text, captions, column headings
    background, ///< the page background
    surface,    ///< raised surfaces: chips, filled areas
    surfaceAlt, ///< hover highlight
    border,     ///< borders, dividers, card outlines
    card,       ///< card ground
    input,      ///< input fields' ground
    menu,       ///< menus' ground
    error,      ///< the colour scheme's error colour
    // Fixed accents, the same in both themes.
    accent,      ///< primary actions, neutral highlights (the brand blue)
    onAccent,    ///< text on an accent, success or danger fill (white)
    success,     ///< positive states
    warning,     ///< states that need attention
    danger,      ///< destructive and negative states
    updateGreen, ///< the update marker
    // Softened roles.
    textWash3,
    textWash4,
    textWash6,
    textWash7,
    textWash8,
    textWash10,
    mutedWash8,
    mutedWash12,
    accentWash4,
    accentWash10,
    accentWash12,
    accentAt60,
    accentAt85,
    successWash12,
    warningWash12,
    dangerWash8,
    dangerWash10,
    dangerWash12,
    dangerAt35,
    dangerAt50,
    errorWash12,
    errorAt50,
    updateGreenWash12,
    onAccentWash18,
    surfaceAt70,
    borderAt10,
    borderAt30,
    borderAt40,
    borderAt45,
    borderAt50,
    borderAt60,
    borderAt80,
    borderAt90,
    // Colours that differ by theme outside the colour roles.
    dialogText,   ///< body text of confirmation dialogs (#6B7280 light, #BDBDBD dark)
    summaryFill,  ///< summary boxes of forms (#F8F8F8 light, #1C1C1C dark)
    popupFill,    ///< floating tips over charts (#FFFFFF light, #1E1E1E dark)
    popupBorder,  ///< their outline (#E5E7EB light, #333333 dark)
    invertedFill, ///< a chosen segment: dark on light, light on dark (#111827 / #F5F5F5)
    invertedText, ///< its text (#FFFFFF / #111827)
    // A printed page shown on screen: the same in both themes.
    paper,     ///< white
    paperInk,  ///< #111827
    paperRule, ///< #E5E7EB
    paperBlack, ///< #000000
    codeFill,  ///< code snippets' ground, #111827
    codeText,  ///< their text, #E5E7EB
    // More accents.
    dangerSoft, ///< a balance still owed, #EF4444
    neutral,    ///< a state of no note, #6B7280 in both themes
    purple,     ///< a chart series, #9333EA
    cyan,       ///< a chart series, #06B6D4
    purpleWash12,
    cyanWash12,
    neutralWash12,
    statFill,   ///< the ground of the dashboard's small figures (#F8FAFC light, #1A1A1A dark)
    emptyFill,  ///< the ground of an empty list's note (#F8FAFC light, #101010 dark)
    fieldFill,  ///< the ground of a form's inputs (#FFFFFF light, #101010 dark)
    chosenWash, ///< the chosen entry of a list: 7% black (light) or 7% white (dark)
    actionFill, ///< the forms' main action: white on the dark theme, black on the light one
    actionText, ///< its text and icons: black on the dark theme, white on the light one
    toastText,  ///< text on the export toast, drawn in the other theme's brightness (#FFFFFF light, #09090B dark)
    toastMuted, ///< its quieter marks (#A1A1AA light, #71717A dark)
    // Status accents of the lists and details, the same in both themes.
    amber,     ///< text of a state half done, #B45309
    emerald,   ///< money received, shipped, #10B981
    violet,    ///< money pending, #8B5CF6
    slate,     ///< a state of no note beside slate tones, #64748B
    grey,      ///< a state not named, #9E9E9E
    nightFill, ///< a pill's ground on the dark theme, #111111
    // Grounds of inputs beside `input` and `fieldFill`.
    tillFieldFill, ///< the till's inputs and its dialogs' fields (#F5F5F5 light, #1C1C1C dark)
    searchFill,    ///< the stock list's search field (#F8FAFC light, #1A1A1A dark)
    // The tables of the sales history and the orders queue.
    tableHeadFill, ///< their heading row (#F8FAFC light, #1A1A1A dark)
    rowStripe,     ///< every other row of theirs: 1% black (light) or 2% white (dark)
};

/// Push buttons whose colours come as a set, in every state.
enum class ButtonRole {
    none,
    primary,     ///< accent fill, white text; 60% accent when disabled
    danger,      ///< danger fill, white text
    success,     ///< success fill, white text
    outlined,    ///< transparent, main text, border outline
    quiet,       ///< transparent, main text, surface on hover
    mutedText,   ///< transparent, muted text
    segment,     ///< transparent, main text, border outline; inverted fill when checked
    inverted,    ///< black on white in the dark theme, white on black in the light one
    action,      ///< as `inverted`, softened when disabled (the forms' main action)
    actionSecondary, ///< #F5F5F5 with black text (light), #1C1C1C with white (dark), softened when disabled
    dialogDanger,    ///< danger fill, white text, 60% when disabled (confirmation dialogs)
    dialogCancel,    ///< #F3F4F6 with #374151 (light), #262626 with white (dark), 60% when disabled
    toastAction,     ///< a wash on the export toast (which is drawn in the other theme's brightness)
    toastOpen,       ///< the toast's main action: black on white over the dark theme, white on black over the light
    settingsOutlined, ///< transparent, main text, border outline; muted text when disabled
    settingsFilled,   ///< inverted fill and text; 50% fill when disabled
    dangerOutlined,   ///< transparent, danger text and outline; 40% when disabled
    dangerFilled,     ///< danger fill, white text; 45% fill when disabled
};

/// Composite widgets whose parts the sheet colours together.
enum class StyleRole {
    none,
    formField,        ///< a form's input: field ground, main text, softened border, accent when focused
    segmentedChoice,  ///< a row of choice buttons with a caption: the chosen one inverted
    suggestionPopup,  ///< the list of suggestions under a field
    accountMenu,      ///< the account menu: #FFFFFF (light) or #1C1C1C (dark), border outline and separators
    calendarPopup,    ///< the dialog or menu a month calendar opens in: the card colour all round
    rowsOnCard,       ///< a scroll area of a list's rows inside a card: no ground of its own, the card shows through
};

/// Every role, in the order of the enum (`none` left out).
const QList<ColorRole>& allColorRoles();
/// The grounds the theme gives its inputs: every rule of the application
/// sheet that fills a line edit, text edit, combo box or spin box fills it
/// with one of these, and a field drawn without a ground of its own lies on
/// a card. The placeholder reads at 4.5:1 or more on each.
const QList<ColorRole>& inputGroundRoles();
/// The role's name as the sheet selects it ("muted", "successWash12").
QString roleName(ColorRole role);
QString buttonRoleName(ButtonRole role);
/// The colour of one of the theme's colour roles (text, muted, background,
/// surface, surfaceAlt, border) in `colors`; nothing for the other roles.
std::optional<QColor> themeRoleColor(ColorRole role, const AppThemeColors& colors);
/// The role's colour in `theme`.
QColor roleColor(ColorRole role, const AppThemeData& theme);
/// The role's colour in the theme shown now (for widgets that paint).
QColor roleColor(ColorRole role);

void setTextRole(QWidget* widget, ColorRole role);
void setFillRole(QWidget* widget, ColorRole role);
void setBorderRole(QWidget* widget, ColorRole role);
void setBottomBorderRole(QWidget* widget, ColorRole role);
void setHoverFillRole(QWidget* widget, ColorRole role);
void setFocusBorderRole(QWidget* widget, ColorRole role);
void setButtonRole(QWidget* button, ButtonRole role);
void setStyleRole(QWidget* widget, StyleRole role);

/// The application sheet's rules for the roles above, in `theme`.
QString roleRules(const AppThemeData& theme);
