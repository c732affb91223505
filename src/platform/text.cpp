#include "platform/text.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "platform/icu.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// The mapping of one run of well-formed UTF-8 through UTF-16, as ICU wants it.
std::string icu_map(std::string_view s, Case c) {
  const IcuFunctions& u = icu();
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  u.str_from_utf8(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) throw std::runtime_error("case mapping: bad UTF-8");
  std::u16string src(static_cast<std::size_t>(len16), u'\0');
  err = U_ZERO_ERROR;
  u.str_from_utf8(src.data(), len16, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) throw std::runtime_error("case mapping: bad UTF-8");

  // Full mappings may grow the text (one "ß" becomes "SS", "ŉ" becomes "ʼN").
  std::u16string dst(src.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    err = U_ZERO_ERROR;
    const int32_t n = c == Case::upper
                          ? u.str_to_upper(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                         static_cast<int32_t>(src.size()), "", &err)
                          : u.str_to_lower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                         static_cast<int32_t>(src.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping failed: ") + u.error_name(err));
    dst.resize(static_cast<std::size_t>(n));
    break;
  }

  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u.str_to_utf8(nullptr, 0, &len8, dst.data(), static_cast<int32_t>(dst.size()), &err);
  std::string out(static_cast<std::size_t>(len8), '\0');
  err = U_ZERO_ERROR;
  u.str_to_utf8(out.data(), len8, nullptr, dst.data(), static_cast<int32_t>(dst.size()), &err);
  if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping failed: ") + u.error_name(err));
  return out;
}

void map_run(std::string_view run, Case c, std::string& out) {
  if (is_ascii(run)) {
    for (const char ch : run) {
      if (c == Case::upper && ch >= 'a' && ch <= 'z')
        out.push_back(static_cast<char>(ch - 'a' + 'A'));
      else if (c == Case::lower && ch >= 'A' && ch <= 'Z')
        out.push_back(static_cast<char>(ch - 'A' + 'a'));
      else
        out.push_back(ch);
    }
  } else {
    out += icu_map(run, c);
  }
}

// The byte length of the character at s[i]: a well-formed sequence, or one
// stray byte.
std::size_t char_length(std::string_view s, std::size_t i) {
  char32_t cp;
  const std::size_t n = utf8_decode(s, i, cp);
  return n ? n : 1;
}

}  // namespace

void assign_with_room(std::string& to, std::string_view s) {
  if (s.size() > to.capacity()) {
    // The allocator's blocks: 8 bytes of header, a multiple of 16, at least
    // 32. The string asks for its capacity and one byte more.
    constexpr size_t kHeader = 8, kAlign = 16, kLeast = 32;
    const size_t block = std::max(kLeast, (s.size() + 1 + kHeader + kAlign - 1) & ~(kAlign - 1));
    std::string fresh;
    fresh.reserve(block - kHeader - 1);
    to.swap(fresh);
  }
  to.assign(s);
}

bool is_ascii(std::string_view s) {
  for (const char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

std::string map_case(std::string_view s, Case c) {
  std::string out;
  out.reserve(s.size() + 4);
  std::size_t run_start = 0, i = 0;
  while (i < s.size()) {
    char32_t cp;
    if (const size_t n = utf8_decode(s, i, cp)) {
      i += n;
      continue;
    }
    map_run(s.substr(run_start, i - run_start), c, out);
    out.push_back(s[i]);  // a stray byte stays what it is
    run_start = ++i;
  }
  map_run(s.substr(run_start), c, out);
  return out;
}

std::size_t char_count(std::string_view s) {
  if (is_ascii(s)) return s.size();
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += char_length(s, i);
  return n;
}

CharOffsets::CharOffsets(std::string_view s) {
  if (is_ascii(s)) {
    count_ = s.size();
    return;
  }
  table_.reserve(s.size() + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    table_.push_back(static_cast<std::uint32_t>(i));
    i += char_length(s, i);
  }
  count_ = table_.size();
  table_.push_back(static_cast<std::uint32_t>(s.size()));
}

NameParts split_name(std::string_view full) {
  // One pass from the end: the last dot, then whether anything but dots lies
  // between it and the last '/' (or the start). A backslash is an ordinary
  // character of a name here.
  std::size_t i = full.size();
  while (i > 0 && full[i - 1] != '.') {
    if (full[i - 1] == '/') return {full, {}};
    --i;
  }
  if (i == 0) return {full, {}};
  const std::size_t dot = i - 1;
  for (std::size_t k = dot; k > 0; --k) {
    const char c = full[k - 1];
    if (c == '/') break;
    if (c != '.') return {full.substr(0, dot), full.substr(dot)};
  }
  return {full, {}};
}

std::optional<long long> parse_int(std::string_view t) {
  t = trim_blanks(t);
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return std::nullopt;
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  long long v = 0;  // accumulated as a negative number, which reaches kMin
  bool saturated = false;
  for (const char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    const int d = c - '0';
    if (saturated) continue;
    if (v < (kMin + d) / 10) {
      saturated = true;
      continue;
    }
    v = v * 10 - d;
  }
  if (saturated) return negative ? kMin : kMax;
  if (negative) return v;
  return v == kMin ? kMax : -v;
}

std::string_view trim_blanks(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kBlanks) - b + 1);
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  out += s;
  out += '"';
  return out;
}

}  // namespace platform
