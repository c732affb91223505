#pragma once
// UTF-8 by hand, for the places that must handle every byte string: one valid
// sequence at a time, and one code point written out.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the valid UTF-8 sequence at s[i] (1 to 4), with its code point
// in `cp`; 0 when the bytes there do not form one (overlong forms, surrogates,
// values above U+10FFFF, a sequence cut short).
size_t utf8_decode(std::string_view s, size_t i, char32_t& cp);

// Appends `cp` (at most U+10FFFF) as UTF-8.
void utf8_append(std::string& out, char32_t cp);

}  // namespace platform
