#pragma once
// Text helpers that need no interpreter: what a widget may show, and font names.

#include <string>
#include <string_view>

namespace tk {

// Tk 8.6 draws only the Basic Multilingual Plane, and Tcl cannot carry arbitrary
// bytes. Every text that goes on screen passes through here: valid UTF-8 stays as
// it is, characters beyond U+FFFF become a stand-in from one table, and bytes that
// are not UTF-8 are shown as "\xNN". The model always keeps the exact bytes.
std::string display_text(std::string_view bytes);

// The stand-in for one code point above U+FFFF.
char32_t bmp_stand_in(char32_t cp);

// True when `bytes` is valid UTF-8 made only of BMP characters (no stand-ins needed).
bool is_displayable(std::string_view bytes);

// Font families the program asks for map to the families installed here.
// "Segoe UI" -> "DejaVu Sans", "Consolas" -> "DejaVu Sans Mono"; others pass through.
std::string_view map_font_family(std::string_view family);

}  // namespace tk
