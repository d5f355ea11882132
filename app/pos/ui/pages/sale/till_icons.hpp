#pragma once

// The Material Icons glyphs of the till: the shared ones under the till's
// own names, and those only the till draws.

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/page_icons.hpp"

namespace till::icons {
inline constexpr char16_t search = PageIcons::search;
inline constexpr char16_t add = PageIcons::add;
inline constexpr char16_t deleteOutline = PageIcons::deleteOutline;
inline constexpr char16_t person = PageIcons::person;
inline constexpr char16_t close = AppIcons::close;
inline constexpr char16_t email = AppIcons::email;
inline constexpr char16_t chevronDown = AppIcons::expandMore;
inline constexpr char16_t package = AppIcons::stock;  // inventory_2
inline constexpr char16_t cart = AppIcons::purchasing; // shopping_cart
inline constexpr char16_t calendar = PageIcons::calendar;

inline constexpr char16_t scan = 0xf206;           // qr_code_scanner
inline constexpr char16_t layoutTemplate = 0xe3ec; // grid_on
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t phone = 0xe0cd;
inline constexpr char16_t place = 0xe55f;
inline constexpr char16_t source = 0xe54e;         // local_offer
inline constexpr char16_t clearAll = 0xe0b8;
inline constexpr char16_t image = 0xe3f4;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t addPhoto = 0xe439;       // add_a_photo
} // namespace till::icons
