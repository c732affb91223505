#pragma once
// Small text helpers shared across the program: case mapping of name texts
// held as UTF-8 bytes (the change rules and the history's search), trimming
// blanks, and quoting a path in a message.

#include <string>
#include <string_view>

namespace platform {

bool is_ascii(std::string_view s);

enum class Case { lower, upper };
// Full Unicode case mapping (root locale: "ß" upper-cases to "SS", a final sigma
// lower-cases to "ς"). Bytes that are not part of a well-formed UTF-8 sequence
// are kept and split the text into runs that are mapped on their own.
std::string map_case(std::string_view s, Case c);

// `s` without the blanks (" \t\n\r\f\v") at either end.
std::string_view trim_blanks(std::string_view s);

// `s` between double quotes, as messages name paths and names.
std::string quoted(std::string_view s);

}  // namespace platform
