#include "tk/text.h"

#include <array>
#include <cstdint>

#include "platform/utf8.h"

namespace tk {
namespace {

struct StandIn {
  char32_t first, last, shown;
};

// One table for everything above the BMP. Ranges are sorted; the last column is
// what Tk draws instead. Mathematical letters keep their plain letter (handled in code).
constexpr std::array<StandIn, 12> kStandIns{{
    {0x1F000, 0x1F0FF, U'\u25A6'},  // game tiles and cards
    {0x1F100, 0x1F1E5, U'\u24B6'},  // enclosed alphanumerics
    {0x1F1E6, 0x1F1FF, U'\u2691'},  // regional indicators (flags)
    {0x1F300, 0x1F5FF, U'\u2605'},  // symbols and pictographs
    {0x1F600, 0x1F64F, U'\u263A'},  // emoticons
    {0x1F650, 0x1F67F, U'\u2766'},  // ornamental dingbats
    {0x1F680, 0x1F6FF, U'\u2708'},  // transport and map
    {0x1F700, 0x1F7FF, U'\u25C6'},  // alchemical, geometric extended
    {0x1F800, 0x1F8FF, U'\u2192'},  // supplemental arrows
    {0x1F900, 0x1FAFF, U'\u263A'},  // supplemental symbols and pictographs
    {0x20000, 0x3FFFF, U'\u25A1'},  // CJK extensions
    {0xE0000, 0xE007F, 0},          // tags: dropped
}};

// Pictographs the program itself puts on buttons get a look-alike of their own.
struct Exact {
  char32_t cp, shown;
};
constexpr std::array<Exact, 8> kExact{{
    {0x1F3A8, U'\u273F'},  // artist palette -> florette
    {0x1F441, U'\u25C9'},  // eye -> fisheye
    {0x1F4C2, U'\u2750'},  // open folder -> shadowed square
    {0x1F4C4, U'\u25AF'},  // page -> white rectangle
    {0x1F4CB, U'\u274F'},  // clipboard -> shadowed square
    {0x1F50D, U'\u26B2'},  // magnifying glass
    {0x1F5C2, U'\u25A4'},  // card index dividers -> lined square
    {0x1F5D1, U'\u2716'},  // wastebasket -> heavy cross
}};

}  // namespace

char32_t bmp_stand_in(char32_t cp) {
  if (cp < 0x10000) return cp;
  for (const auto& e : kExact)
    if (e.cp == cp) return e.shown;
  // Mathematical alphanumeric symbols: show the plain letter or digit.
  if (cp >= 0x1D400 && cp <= 0x1D6A3) {
    const char32_t k = (cp - 0x1D400) % 52;
    return k < 26 ? U'A' + k : U'a' + (k - 26);
  }
  if (cp >= 0x1D7CE && cp <= 0x1D7FF) return U'0' + (cp - 0x1D7CE) % 10;
  for (const auto& s : kStandIns)
    if (cp >= s.first && cp <= s.last) return s.shown;
  return U'\u25A1';  // white square: some character we cannot draw
}

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  static constexpr char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t n = platform::utf8_decode(bytes, i, cp);
    if (n == 0) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 15];
      ++i;
      continue;
    }
    if (cp == 0) {
      out += "\\x00";  // Tcl strings may hold NUL, but Tk would cut the text there
    } else if (cp < 0x10000) {
      out.append(bytes.substr(i, n));
    } else if (const char32_t shown = bmp_stand_in(cp)) {
      platform::utf8_append(out, shown);
    }
    i += n;
  }
  return out;
}

bool is_displayable(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    const size_t n = platform::utf8_decode(bytes, i, cp);
    if (n == 0 || cp == 0 || cp >= 0x10000) return false;
    i += n;
  }
  return true;
}

std::string_view map_font_family(std::string_view family) {
  if (family == "Segoe UI") return "DejaVu Sans";
  if (family == "Consolas") return "DejaVu Sans Mono";
  return family;
}

}  // namespace tk
