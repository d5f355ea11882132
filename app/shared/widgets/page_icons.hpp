#pragma once

// Material Icons code points of the list, form and detail pages (besides
// the shell's `AppIcons`).

namespace PageIcons {
inline constexpr char16_t moreVert = 0xe5d4;
inline constexpr char16_t view = 0xe8f4;          // visibility
inline constexpr char16_t edit = 0xe3c9;
inline constexpr char16_t deleteOutline = 0xe92e;
inline constexpr char16_t sort = 0xe5d7;          // unfold_more
inline constexpr char16_t chevronLeft = 0xe5cb;
inline constexpr char16_t chevronRight = 0xe5cc;
inline constexpr char16_t download = 0xe2c4;      // file_download
inline constexpr char16_t excel = 0xe265;         // table_chart
inline constexpr char16_t pdf = 0xe415;           // picture_as_pdf
inline constexpr char16_t calendar = 0xe935;      // calendar_today
inline constexpr char16_t add = 0xe145;
inline constexpr char16_t lock = 0xe897;
inline constexpr char16_t search = 0xe8b6;
inline constexpr char16_t print = 0xe8ad;
inline constexpr char16_t share = 0xe80d;
inline constexpr char16_t person = 0xe7fd;
inline constexpr char16_t description = 0xe873;
} // namespace PageIcons
