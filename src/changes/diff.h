#pragma once
// Character differences between two names, for marking what a rename changes.
//
// Ratcliff/Obershelp ("gestalt") matching: take the longest common block (ties:
// earliest in a, then earliest in b), recurse on the parts left and right of it,
// join adjacent blocks, and turn the gaps into replace/delete/insert runs. The
// result equals the classic SequenceMatcher opcodes with no junk function: when
// b has 200 or more characters and `autojunk` is on, a character that occurs in b
// more than len(b)/100 + 1 times never anchors a match, though a found match is
// still extended over it on either side.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace changes {

struct Opcode {
  enum Tag { equal, replace, del, insert };
  Tag tag;
  // a[i1, i2) becomes b[j1, j2). For del, j1 == j2; for insert, i1 == i2.
  std::size_t i1, i2, j1, j2;
  bool operator==(const Opcode&) const = default;
};

// "equal", "replace", "delete" or "insert".
std::string_view tag_name(Opcode::Tag tag);

// The runs that turn `a` into `b`, in left-to-right order, covering both wholly.
// Two empty inputs give no runs.
std::vector<Opcode> diff_opcodes(std::u32string_view a, std::u32string_view b,
                                 bool autojunk = true);

// Decodes UTF-8 into code points. A byte that does not start a valid sequence
// (bad lead, truncated, overlong, surrogate, beyond U+10FFFF) becomes U+FFFD and
// decoding resumes at the next byte.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
// Where each code point of utf8_to_u32(s) starts in `s`, plus s.size() at the
// end: code points [i, j) of the decoded text are the bytes [at[i], at[j]).
std::vector<std::size_t> utf8_offsets(std::string_view s);

// diff_opcodes on the code points of two UTF-8 texts; the indices count code
// points, not bytes.
std::vector<Opcode> diff_opcodes_utf8(std::string_view a, std::string_view b,
                                      bool autojunk = true);

}  // namespace changes
