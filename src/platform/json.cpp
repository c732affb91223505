/*
 * Reads JSON text into an ordered_json tree and writes such trees, or pieces handed over one at a
 * time, back as ASCII text. The reader is a recursive descent over one position in the text, and a
 * syntax error leaves it as a JsonError with line and column. Reader and writer share a convention
 * for bytes that are not UTF-8: the writer turns each into a lone low surrogate escape and the
 * reader turns that back into the byte. The writer keeps a stack with one flag per open container,
 * from which commas and line breaks follow, so its open and close calls must balance.
 */
#include "platform/json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/utf8.h"

namespace platform {
namespace {

using nlohmann::ordered_json;

// The control characters JSON writes as a backslash and a letter.
constexpr std::pair<char, char> kShortEscapes[] = {{'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};

char short_escape_of(char32_t cp) {
  for (const auto& [c, letter] : kShortEscapes)
    if (cp == static_cast<unsigned char>(c)) return letter;
  return 0;
}

char char_of_short_escape(char letter) {
  for (const auto& [c, l] : kShortEscapes)
    if (letter == l) return c;
  return 0;
}

void append_u_escape(std::string& out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  // Takes the four hex digits from the highest down: 0xD83D gives d, 8, 3, d.
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto b = static_cast<unsigned char>(c);
    // Printable ASCII is copied as it is; everything else, 0x7F included, is decoded and escaped
    // below.
    if (b >= 0x20 && b < 0x7F) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
      ++i;
      continue;
    }
    char32_t cp = 0;
    const size_t n = utf8_decode(s, i, cp);
    if (n == 0) {
      append_u_escape(out, 0xDC00 | b);  // a byte that is not UTF-8
      ++i;
      continue;
    }
    i += n;
    if (const char letter = short_escape_of(cp)) {
      out += '\\';
      out += letter;
    } else if (cp >= 0x10000) {
      append_u_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_u_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      append_u_escape(out, static_cast<unsigned>(cp));
    }
  }
  out += '"';
}

// ---------------------------------------------------------------- the reader

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {
    // A UTF-8 byte order mark at the start is skipped, since it is not JSON white space.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  ordered_json document() {
    ordered_json v = value(0);
    skip_space();
    // A second value or stray text after the first is an error; white space is not.
    if (pos_ != s_.size()) fail("unexpected text after the document");
    return v;
  }

 private:
  // Works out line and column from pos_ only when something fails, so callers must leave pos_ at
  // the place to report.
  [[noreturn]] void fail(const std::string& what) const {
    size_t line = 1, column = 1;
    for (size_t i = 0; i < pos_ && i < s_.size(); ++i) {
      if (s_[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    throw JsonError("invalid JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                    what);
  }

  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  // Moves on only on a full match, so a failed try leaves pos_ for the error message.
  bool take(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  ordered_json value(int depth) {
    // Each level is a nested call, so the limit bounds the stack use. The outermost value has
    // depth 0.
    if (depth > kMaxJsonDepth) fail("nested more than " + std::to_string(kMaxJsonDepth) + " levels deep");
    skip_space();
    if (pos_ >= s_.size()) fail("the document ends where a value was expected");
    switch (s_[pos_]) {
      case '{': return object(depth);
      case '[': return array(depth);
      case '"': return ordered_json(string());
      case 't':
        if (take("true")) return true;
        break;
      case 'f':
        if (take("false")) return false;
        break;
      case 'n':
        if (take("null")) return nullptr;
        break;
      // NaN, Infinity and -Infinity are not standard JSON but are accepted here; JsonWriter writes
      // them as null.
      case 'N':
        if (take("NaN")) return std::numeric_limits<double>::quiet_NaN();
        break;
      case 'I':
        if (take("Infinity")) return std::numeric_limits<double>::infinity();
        break;
      default:
        if (s_[pos_] == '-' && take("-Infinity")) return -std::numeric_limits<double>::infinity();
        if (s_[pos_] == '-' || (s_[pos_] >= '0' && s_[pos_] <= '9')) return number();
    }
    fail("expected a value");
  }

  // Opens an object or an array (pos_ on its bracket): true when it holds
  // something, false when it closes at once.
  bool open_container(char close) {
    ++pos_;
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == close) {
      ++pos_;
      return false;
    }
    return true;
  }

  // After a member or an element: true when another follows, false at the end.
  bool next_in_container(char close, const char* what) {
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == ',') {
      ++pos_;
      return true;
    }
    if (pos_ < s_.size() && s_[pos_] == close) {
      ++pos_;
      return false;
    }
    // A trailing comma is not caught here: the caller goes on to the next item and fails on the
    // bracket it finds.
    fail(std::string("expected ',' or '") + close + "' in " + what);
  }

  ordered_json object(int depth) {
    ordered_json out = ordered_json::object();
    if (!open_container('}')) return out;
    do {
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a member name in quotes");
      std::string key = string();
      skip_space();
      if (pos_ >= s_.size() || s_[pos_] != ':') fail("expected ':' after a member name");
      ++pos_;
      // A repeated name overwrites the earlier value and keeps its place in the order.
      out[std::move(key)] = value(depth + 1);
    } while (next_in_container('}', "an object"));
    return out;
  }

  ordered_json array(int depth) {
    ordered_json out = ordered_json::array();
    if (!open_container(']')) return out;
    do out.push_back(value(depth + 1));
    while (next_in_container(']', "an array"));
    return out;
  }

  // Four hex digits after "\u"; pos_ is on the first.
  unsigned hex4() {
    // Checking the length first lets the loop index without a test; pos_ moves only after all four
    // digits are good.
    if (s_.size() - pos_ < 4) fail("a \\u escape needs four hex digits");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[pos_ + static_cast<size_t>(k)];
      unsigned d;
      if (c >= '0' && c <= '9')
        d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        d = static_cast<unsigned>(c - 'A' + 10);
      else
        fail("a \\u escape needs four hex digits");
      v = v * 16 + d;
    }
    pos_ += 4;
    return v;
  }

  std::string string() {
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) fail("a text is not closed");
      const char c = s_[pos_];
      const auto b = static_cast<unsigned char>(c);
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (b < 0x20) fail("a control character must be escaped in a text");
      if (c != '\\') {
        char32_t cp = 0;
        const size_t n = utf8_decode(s_, pos_, cp);
        if (n == 0) fail("a text holds bytes that are not UTF-8");
        out.append(s_.substr(pos_, n));
        pos_ += n;
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) fail("a text is not closed");
      const char e = s_[pos_++];
      if (e == 'u') {
        unicode_escape(out);
      } else if (e == '"' || e == '\\' || e == '/') {
        out += e;
      } else if (const char c = char_of_short_escape(e)) {
        out += c;
      } else {
        // Steps back so that the error points at the unknown letter, not past it.
        --pos_;
        fail(std::string("unknown escape \\") + e);
      }
    }
  }

  // After "\u": one code unit, or a surrogate pair written as two escapes.
  void unicode_escape(std::string& out) {
    const unsigned unit = hex4();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (s_.substr(pos_, 2) == "\\u") {
        const size_t back = pos_;
        pos_ += 2;
        const unsigned low = hex4();
        if (low >= 0xDC00 && low <= 0xDFFF) {
          utf8_append(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          return;
        }
        pos_ = back;  // not its partner: read on its own
      }
      // A high surrogate without its partner cannot be encoded in UTF-8, so the replacement
      // character takes its place.
      utf8_append(out, 0xFFFD);
      return;
    }
    if (unit >= 0xDC80 && unit <= 0xDCFF) {
      out += static_cast<char>(unit & 0xFF);  // a byte that is not UTF-8
      return;
    }
    utf8_append(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
  }

  // Roughly the decimal exponent of the number written from `at` to pos_: the
  // position of its first significant digit relative to the point, plus its
  // exponent. Above 0 it is large, below 0 small.
  long long magnitude(size_t at) const {
    long long lead = 0;  // digits before the point, not counting leading zeros
    size_t i = at;
    bool seen = false;
    for (; i < pos_ && s_[i] >= '0' && s_[i] <= '9'; ++i)
      if (seen || s_[i] != '0') {
        seen = true;
        ++lead;
      }
    if (!seen && i < pos_ && s_[i] == '.')
      for (++i; i < pos_ && s_[i] == '0'; ++i) --lead;
    long long exp = 0;
    const size_t e = s_.find_first_of("eE", at);
    if (e != std::string_view::npos && e < pos_) {
      size_t k = e + 1;
      // number() has already checked that a digit follows the e and its sign, so s_[k] is within
      // the text.
      const bool minus = s_[k] == '-';
      if (s_[k] == '+' || s_[k] == '-') ++k;
      // Stops adding digits once exp reaches 100000, so a very long exponent cannot overflow.
      for (; k < pos_ && exp < 100000; ++k) exp = exp * 10 + (s_[k] - '0');
      if (minus) exp = -exp;
    }
    return lead + exp;
  }

  ordered_json number() {
    const size_t start = pos_;
    const bool negative = s_[pos_] == '-';
    if (negative) ++pos_;
    const auto digits = [&] {
      const size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    const size_t int_start = pos_;
    const size_t int_digits = digits();
    if (int_digits == 0) fail("expected a digit");
    // A single 0 is fine, as in 0 or 0.5, but 01 is refused; pos_ is put on the digit after the
    // zero for the message.
    if (int_digits > 1 && s_[int_start] == '0') {
      pos_ = int_start + 1;
      fail("a number may not start with 0");
    }
    // A point or an exponent makes the number a float even when its value is whole: 1.0 and 1e2
    // become doubles.
    bool is_float = false;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) fail("expected a digit after '.'");
      is_float = true;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) fail("expected a digit in the exponent");
      is_float = true;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (is_float) {
      double d = 0;
      const auto [end, ec] = std::from_chars(first, last, d);
      // from_chars leaves d unchanged here, so the result has to be chosen by hand.
      if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as a float
        // reader makes of it.
        d = magnitude(int_start) > 0 ? HUGE_VAL : 0.0;
        if (negative) d = -d;
      } else if (ec != std::errc() || end != last) {
        fail("not a number");
      }
      return d;
    }
    // An integer keeps being one; beyond 64 bits it is held at the limit.
    if (negative) {
      std::int64_t v = 0;
      const auto [end, ec] = std::from_chars(first, last, v);
      // -9223372036854775809 becomes -9223372036854775808.
      if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::min();
      if (ec != std::errc() || end != last) fail("not a number");
      return v;
    }
    // Integers without a minus are held unsigned, which gives them the full range up to
    // 18446744073709551615.
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (ec != std::errc() || end != last) fail("not a number");
    return v;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

ordered_json parse_json(std::string_view text) { return Reader(text).document(); }

// Only JsonError is turned into a message; other exceptions, such as running out of memory, pass
// through. On success `error` is left untouched.
std::optional<nlohmann::ordered_json> parse_json_document(std::string_view text, std::string& error) {
  try {
    return parse_json(text);
  } catch (const JsonError& e) {
    error = std::string("Not a JSON document: ") + e.what();
    return std::nullopt;
  }
}

// Runs before each key, value or opening bracket to write the comma and line break due there. A
// value right after its key gets neither, because the key has already had them.
void JsonWriter::element() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;  // the document's own value
  if (!first_.back()) out_ += ',';
  first_.back() = false;
  if (indent_ >= 0) newline(first_.size());
}

void JsonWriter::newline(size_t level) {
  out_ += '\n';
  // A negative indent never gets here, since callers test for it; an indent of 0 gives line breaks
  // without spaces.
  out_.append(static_cast<size_t>(indent_) * level, ' ');
}

void JsonWriter::open(char bracket) {
  element();
  out_ += bracket;
  // The flag says that nothing has been written in this container yet, so its first item gets no
  // comma.
  first_.push_back(true);
}

void JsonWriter::close(char bracket) {
  // Needs a matching open() before it, since back() on an empty stack is undefined.
  const bool empty = first_.back();
  first_.pop_back();
  // With the flag already popped, the size is the outer level, so the bracket lines up with the
  // line that opened it.
  if (indent_ >= 0 && !empty) newline(first_.size());  // "[]" and "{}" stay on one line
  out_ += bracket;
}

void JsonWriter::key(std::string_view name) {
  element();
  append_quoted(out_, name);
  out_ += indent_ >= 0 ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
  element();
  append_quoted(out_, text);
}

void JsonWriter::value(const ordered_json& v) {
  switch (v.type()) {
    case ordered_json::value_t::string:
      // Texts and names go through append_quoted rather than dump(), which by default throws on
      // bytes that are not UTF-8.
      value(std::string_view(v.get_ref<const std::string&>()));
      return;
    case ordered_json::value_t::object:
      begin_object();
      for (const auto& item : v.items()) {
        key(item.key());
        value(item.value());
      }
      end_object();
      return;
    case ordered_json::value_t::array:
      begin_array();
      for (const auto& element : v) value(element);
      end_array();
      return;
    default:
      // Numbers, booleans and null hold no text: the library writes them
      // (non-finite floats as null).
      element();
      out_ += v.dump();
      return;
  }
}

std::string dump_json(const ordered_json& value, int indent) {
  std::string out;
  // A negative indent gives the compact form on one line; with 2, {"a":[1]} puts "a" after two
  // spaces and 1 after four.
  JsonWriter(out, indent).value(value);
  return out;
}

std::string json_quote(std::string_view bytes) {
  std::string out;
  // Room for the text and its two quotes; escapes make the string grow beyond that.
  out.reserve(bytes.size() + 2);
  append_quoted(out, bytes);
  return out;
}

}  // namespace platform
