#pragma once
// Reading and writing the program's JSON documents byte for byte.
//
// Texts in our documents are byte strings: a path on Linux may hold bytes that
// are not UTF-8. The writer puts every byte that is not part of a valid UTF-8
// sequence into the JSON text as the escape \udcXX (XX = the byte, lower-case
// hex); the reader turns such a lone escape back into that byte. So any byte
// string goes through a document and comes back the same, and no write fails
// or drops an entry because of a name. Everything else is standard JSON.
//
// Every document that holds paths or names is written and read through here
// (rename logs, rule documents, and the documents that come later).

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// A text that is not a JSON document. The message says what is wrong and where
// ("line 3, column 14").
class JsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a JSON document (RFC 8259) into ordered members, with these readings:
//  - a lone escape \udc80 .. \udcff in a text becomes the byte 80 .. ff; any
//    other escape of half a surrogate pair becomes U+FFFD;
//  - an integer written without fraction or exponent stays an integer: one
//    beyond the 64-bit range becomes the nearest 64-bit value (18446744073709551615
//    or -9223372036854775808), never an approximate float;
//  - NaN, Infinity and -Infinity (as other writers put them) are read as floats;
//  - a UTF-8 byte-order mark before the document is skipped; when a member
//    name occurs twice, the last value counts.
// Raw bytes in a text must be UTF-8 (bytes that are not are written escaped).
// Nesting deeper than kMaxJsonDepth is refused. Throws JsonError.
inline constexpr int kMaxJsonDepth = 512;
nlohmann::ordered_json parse_json(std::string_view text);

// The value of a document text, or nullopt with `error` set to "Not a JSON
// document: " and parse_json's reason. For loaders that hand back a reason
// rather than throw.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string& error);

// The document text of `value`: ASCII only, every character outside ASCII (and
// DEL) as a \u escape of its UTF-16 code units, every byte that is not part of
// valid UTF-8 as \udcXX. With `indent` >= 0 each member and element stands on a
// line of its own, indented by that many spaces per level, ": " after a member
// name, "[]" and "{}" when empty; with a negative indent the text is compact
// ("," and ":" without spaces). No final line break. Non-finite numbers are
// written as null. Never throws for any byte string.
std::string dump_json(const nlohmann::ordered_json& value, int indent = 2);

// Writes a document piece by piece, in exactly the text dump_json gives for
// the same value, onto the end of `out`. For documents too large to build as
// one value first: each part can be made, written and dropped in turn.
//   JsonWriter w(out, 2);
//   w.begin_object(); w.key("list"); w.begin_array();
//   for (...) w.value(element_record);
//   w.end_array(); w.end_object();
// A member is a key() followed by exactly one value or container.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out, int indent = 2) : out_(out), indent_(indent) {}
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(const nlohmann::ordered_json& v);

 private:
  void element();  // what goes before a member or an element: ",", a new line
  void newline(size_t level);
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  int indent_;
  std::vector<bool> first_;  // per open container: nothing written in it yet
  bool after_key_ = false;
};

// `bytes` as a JSON string literal, quotes included, escaped as dump_json does.
std::string json_quote(std::string_view bytes);

}  // namespace platform
