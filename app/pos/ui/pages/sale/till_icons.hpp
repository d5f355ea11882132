#pragma once

// The Material Icons glyphs of the till's own controls.

namespace till::icons {
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t scan = 0xf206;          // qr_code_scanner
inline constexpr char16_t cart = 0xe8cc;          // shopping_cart
inline constexpr char16_t package = 0xe1a1;       // inventory_2
inline constexpr char16_t layoutTemplate = 0xe3ec; // grid_on
inline constexpr char16_t chevronDown = 0xe5cf;
inline constexpr char16_t close = 0xe5cd;
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t remove = 0xe15b;
inline constexpr char16_t deleteOutline = 0xe92e;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t personAdd = 0xe7fe;
inline constexpr char16_t phone = 0xe0cd;
inline constexpr char16_t email = 0xe0be;
inline constexpr char16_t place = 0xe55f;
inline constexpr char16_t source = 0xe54e;        // local_offer
inline constexpr char16_t clearAll = 0xe0b8;
inline constexpr char16_t image = 0xe3f4;
inline constexpr char16_t calendar = 0xe916;
inline constexpr char16_t arrowDropDown = 0xe5c5;
inline constexpr char16_t addPhoto = 0xe439;      // add_a_photo
} // namespace till::icons
