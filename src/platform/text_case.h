#pragma once
// Case mapping of name texts held as UTF-8 bytes, for the change rules and the
// history's search alike.

#include <string>
#include <string_view>

namespace platform {

bool is_ascii(std::string_view s);

enum class Case { lower, upper };
// Full Unicode case mapping (root locale: "ß" upper-cases to "SS", a final sigma
// lower-cases to "ς"). Bytes that are not part of a well-formed UTF-8 sequence
// are kept and split the text into runs that are mapped on their own.
std::string map_case(std::string_view s, Case c);

}  // namespace platform
