#pragma once
// Character-level editing of name texts held as UTF-8 bytes.
//
// A name counts in characters as platform/text.h counts them (char_count,
// CharOffsets): a name that is not UTF-8 keeps every byte, slicing cuts only
// between characters, searching only matches whole characters, and case
// mapping leaves stray bytes as they are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace changes::text {

// Byte length of the character that starts at s[i] (i < s.size()), and whether it
// is a well-formed sequence (false: a stray byte, length 1).
struct CharSpan {
  std::uint8_t length;
  bool valid;
};
CharSpan char_at(std::string_view s, std::size_t i);

using platform::is_ascii;
// True when every character is a well-formed sequence.
bool is_utf8(std::string_view s);

// A slice index as a rule gives it: negative counts from the end (`length` is
// added), then the result is clamped to [0, length].
std::size_t adjust_index(long long index, std::size_t length);

// Full Unicode case mapping (platform/text.h). Stray bytes are kept and
// split the text into runs that are mapped on their own.
using platform::Case;
using platform::map_case;

// Every occurrence of `needle` in `hay`, left to right, without overlap, is
// replaced by `with`; the inserted text is not searched again. Matches begin and
// end between characters of `hay`. An empty needle puts `with` before every
// character and after the last one (an empty `hay` gives `with`).
std::string replace_all(std::string_view hay, std::string_view needle, std::string_view with);

}  // namespace changes::text
