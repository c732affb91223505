/*
 * Finds character boundaries in bytes that may not be well-formed UTF-8, and builds validation and
 * replacement on them. Walks advance by the length from char_at, which is 1 for a stray byte, so
 * they always move forward.
 */
#include "changes/text_units.h"

#include <algorithm>
#include <vector>

#include "platform/utf8.h"

namespace changes::text {

CharSpan char_at(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t n = platform::utf8_decode(s, i, cp);
  return n ? CharSpan{static_cast<std::uint8_t>(n), true} : CharSpan{1, false};
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CharSpan c = char_at(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::size_t adjust_index(long long index, std::size_t length) {
  const auto n = static_cast<long long>(length);
  if (index < 0) index += n;
  // With length 5, -2 becomes 3, -9 becomes -4 and clamps to 0, and 8 clamps to 5.
  return static_cast<std::size_t>(std::clamp(index, 0LL, n));
}

std::string replace_all(std::string_view hay, std::string_view needle, std::string_view with) {
  std::string out;
  if (needle.empty()) {
    const platform::CharOffsets offs(hay);
    out.reserve(hay.size() + with.size() * (offs.size() + 1));
    for (std::size_t k = 0; k < offs.size(); ++k) {
      out += with;
      out.append(hay.substr(offs.offset(k), offs.offset(k + 1) - offs.offset(k)));
    }
    out += with;
    return out;
  }

  // In well-formed UTF-8 a byte match of a well-formed needle always starts and
  // ends between characters. Otherwise a match counts only where both ends fall
  // between characters of `hay`.
  std::vector<bool> boundary;
  // The table stays empty when both texts are well-formed, which switches off the boundary test
  // below.
  if (!(is_utf8(hay) && is_utf8(needle))) {
    boundary.assign(hay.size() + 1, false);
    for (std::size_t i = 0; i < hay.size(); i += char_at(hay, i).length) boundary[i] = true;
    boundary[hay.size()] = true;
  }
  out.reserve(hay.size());
  std::size_t from = 0, copied = 0;
  while (from <= hay.size()) {
    const std::size_t p = hay.find(needle, from);
    if (p == std::string_view::npos) break;
    if (!boundary.empty() && !(boundary[p] && boundary[p + needle.size()])) {
      // A rejected match advances the search by one byte only, since a valid match may overlap it.
      // `copied` stays put, so the skipped bytes are still output later.
      from = p + 1;
      continue;
    }
    out.append(hay.substr(copied, p - copied));
    out += with;
    copied = from = p + needle.size();
  }
  out.append(hay.substr(copied));
  return out;
}

}  // namespace changes::text
