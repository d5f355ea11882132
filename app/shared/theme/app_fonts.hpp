#pragma once

// The Inter typeface and the Material Icons font, loaded from the system's
// font folders (or a `fonts` folder beside the app) when the app starts, and
// the glyphs the shell and shared widgets draw.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QRectF>
#include <QString>

class QLabel;
class QPainter;
enum class ColorRole;

namespace AppFonts {

/// Loads every Inter face and the icon font once; the result says whether
/// "Inter" and the icon font resolved. Also makes Inter the application font.
struct LoadResult {
    bool inter = false;
    bool icons = false;
};
LoadResult load();

/// The family name of the icon font ("Material Icons").
QString iconFamily();
/// The icon font at a logical pixel size.
QFont iconFont(double pixelSize);

/// Draws one glyph centred in `box`.
void paintIcon(QPainter& painter, const QRectF& box, char16_t glyph, double pixelSize, const QColor& color);
/// One glyph as an icon of `pixelSize` logical pixels, painted in the role's
/// colour of the theme in force whenever it is drawn (at `opacity`), so an
/// icon built in one theme draws in the other after a change.
QIcon icon(char16_t glyph, double pixelSize, ColorRole role, double opacity = 1.0);
/// Shows one glyph as `label`'s picture, in the role's colour of the theme in
/// force, drawn again after every change of theme; a later call replaces it.
void showGlyph(QLabel* label, char16_t glyph, double pixelSize, ColorRole role, double opacity = 1.0);

} // namespace AppFonts

/// Material Icons code points used across the app. Each section keeps its
/// own glyph wherever it is shown.
namespace AppIcons {
inline constexpr char16_t dashboard = 0xe871;
inline constexpr char16_t pointOfSale = 0xf17e;
inline constexpr char16_t stock = 0xe1a1;          // inventory_2
inline constexpr char16_t purchasing = 0xe8cc;     // shopping_cart
inline constexpr char16_t finances = 0xe850;       // account_balance_wallet
inline constexpr char16_t employee = 0xea67;       // badge
inline constexpr char16_t customers = 0xe7fb;      // people
inline constexpr char16_t suppliers = 0xe558;      // local_shipping
inline constexpr char16_t documents = 0xe873;      // description
inline constexpr char16_t settings = 0xe8b8;
inline constexpr char16_t menu = 0xe5d2;
inline constexpr char16_t arrowBack = 0xe5c4;
inline constexpr char16_t business = 0xe0af;
inline constexpr char16_t expandMore = 0xe5cf;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t refresh = 0xe5d5;
inline constexpr char16_t systemUpdate = 0xe8d7;   // system_update_alt
inline constexpr char16_t darkMode = 0xe51c;
inline constexpr char16_t lightMode = 0xe518;
inline constexpr char16_t logout = 0xe9ba;
inline constexpr char16_t switchBusiness = 0xe8d4; // swap_horiz
inline constexpr char16_t success = 0xe86c;        // check_circle
inline constexpr char16_t error = 0xe000;
inline constexpr char16_t info = 0xe88e;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t deleteOutline = 0xe92e;
inline constexpr char16_t arrowUp = 0xe5d8;
inline constexpr char16_t arrowDown = 0xe5db;
inline constexpr char16_t expandRail = 0xeac9;     // keyboard_double_arrow_right
inline constexpr char16_t collapseRail = 0xeac3;   // keyboard_double_arrow_left
inline constexpr char16_t folder = 0xe2c7;
inline constexpr char16_t openFile = 0xe89e;       // open_in_new
inline constexpr char16_t email = 0xe0be;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t store = 0xe8d1;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t errorOutline = 0xe001;
inline constexpr char16_t infoOutline = 0xe88f;
} // namespace AppIcons
