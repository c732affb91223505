#pragma once
// Small text helpers shared across the program: counting and case mapping of
// name texts held as UTF-8 bytes (the change rules, the filters and the
// history's search), splitting a name at its extension, reading an integer
// typed in a field, trimming blanks, and quoting a path in a message.
//
// A name counts in characters: each well-formed UTF-8 sequence (a Unicode
// scalar value in its shortest form) is one character, and each byte that does
// not belong to such a sequence is a character of its own that stands for
// itself. Nothing is decoded into another form and back, so a name that is not
// UTF-8 keeps every byte.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

bool is_ascii(std::string_view s);

// Sets `to` to `s`. When `to` has no room for `s`, its new block is as large
// as the allocator hands out for `s` anyway, and all of it is the string's:
// a later text a few bytes longer, such as a path after a rename, then fits in
// place, where a plain assign would allocate again.
void assign_with_room(std::string& to, std::string_view s);

// Number of characters.
std::size_t char_count(std::string_view s);

// The byte offsets of the characters of a text: offset(k) for k in [0, size()],
// offset(size()) being the byte length. ASCII texts need no table.
class CharOffsets {
 public:
  explicit CharOffsets(std::string_view s);
  std::size_t size() const { return count_; }
  std::size_t offset(std::size_t k) const { return table_.empty() ? k : table_[k]; }

 private:
  std::size_t count_ = 0;
  std::vector<std::uint32_t> table_;  // count_ + 1 entries, empty for ASCII
};

enum class Case { lower, upper };
// Full Unicode case mapping (root locale: "ß" upper-cases to "SS", a final sigma
// lower-cases to "ς"). Bytes that are not part of a well-formed UTF-8 sequence
// are kept and split the text into runs that are mapped on their own.
std::string map_case(std::string_view s, Case c);

// A name split at its extension: `ext` starts at the last dot and keeps it, when
// that dot lies after the last "/" and at least one character between that
// "/" and the dot is not a dot ("\" is an ordinary character); otherwise `ext` is
// empty and `stem` is the whole text. "photo.tar.gz" -> "photo.tar" + ".gz",
// "notes." -> "notes" + ".", ".profile" and "..x" and "docs.old/readme" stay
// whole. Both parts view into `full`.
struct NameParts {
  std::string_view stem;
  std::string_view ext;
};
NameParts split_name(std::string_view full);

// A base-10 integer with an optional sign and blanks (as trim_blanks takes
// them) around it, values beyond the 64-bit range saturated; nullopt for an
// empty text, a lone sign and any other text.
std::optional<long long> parse_int(std::string_view text);

// `s` without the blanks (" \t\n\r\f\v") at either end.
std::string_view trim_blanks(std::string_view s);

// `s` between double quotes, as messages name paths and names.
std::string quoted(std::string_view s);

}  // namespace platform
