#include "changes/text_units.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace changes::text {

namespace {

inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// The mapping of one run of well-formed UTF-8 through UTF-16, as ICU wants it.
std::string icu_map(std::string_view s, Case c) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, s.data(), static_cast<int32_t>(s.size()), &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) throw std::runtime_error("case mapping: bad UTF-8");
  std::u16string src(static_cast<std::size_t>(len16), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8(src.data(), len16, nullptr, s.data(), static_cast<int32_t>(s.size()), &err);
  if (U_FAILURE(err)) throw std::runtime_error("case mapping: bad UTF-8");

  // Full mappings may grow the text (one "ß" becomes "SS", "ŉ" becomes "ʼN").
  std::u16string dst(src.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    err = U_ZERO_ERROR;
    const int32_t n = c == Case::upper
                          ? u_strToUpper(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                         static_cast<int32_t>(src.size()), "", &err)
                          : u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                         static_cast<int32_t>(src.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      dst.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(err));
    dst.resize(static_cast<std::size_t>(n));
    break;
  }

  int32_t len8 = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &len8, dst.data(), static_cast<int32_t>(dst.size()), &err);
  std::string out(static_cast<std::size_t>(len8), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), len8, nullptr, dst.data(), static_cast<int32_t>(dst.size()), &err);
  if (U_FAILURE(err)) throw std::runtime_error(std::string("case mapping failed: ") + u_errorName(err));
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

}  // namespace

CharSpan char_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {1, true};
  const std::size_t rest = s.size() - i;
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  std::uint8_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  if (rest < need) return {1, false};
  if (at(1) < lo || at(1) > hi) return {1, false};
  for (std::size_t k = 2; k < need; ++k)
    if (!is_cont(at(k))) return {1, false};
  return {need, true};
}

bool is_ascii(std::string_view s) {
  for (const char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const CharSpan c = char_at(s, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += char_at(s, i).length;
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
    i += char_at(s, i).length;
  }
  count_ = table_.size();
  table_.push_back(static_cast<std::uint32_t>(s.size()));
}

std::size_t adjust_index(long long index, std::size_t length) {
  const auto n = static_cast<long long>(length);
  if (index < 0) index += n;
  return static_cast<std::size_t>(std::clamp(index, 0LL, n));
}

std::string map_case(std::string_view s, Case c) {
  std::string out;
  out.reserve(s.size() + 4);
  std::size_t run_start = 0, i = 0;
  while (i < s.size()) {
    const CharSpan ch = char_at(s, i);
    if (ch.valid) {
      i += ch.length;
      continue;
    }
    map_run(s.substr(run_start, i - run_start), c, out);
    out.push_back(s[i]);  // a stray byte stays what it is
    run_start = ++i;
  }
  map_run(s.substr(run_start), c, out);
  return out;
}

std::string replace_all(std::string_view hay, std::string_view needle, std::string_view with) {
  std::string out;
  if (needle.empty()) {
    const CharOffsets offs(hay);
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
