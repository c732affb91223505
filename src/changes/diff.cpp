/*
 * Finds the runs of equal, replaced, deleted and inserted characters between two texts, and
 * converts between UTF-8 and code points. diff_opcodes builds a Matcher for each call; it indexes
 * the positions of b, splits the texts around their longest common block until nothing matches,
 * and returns the blocks sorted and joined. The gaps between those blocks then become the edit
 * runs. The UTF-8 functions share one decoder, so their code point indexes agree.
 */
#include "changes/diff.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <unordered_map>

namespace changes {

namespace {

// States that a[i, i + k) equals b[j, j + k). Sorting by i puts blocks in text order, as they
// never overlap.
struct Block {
  std::size_t i, j, k;
  bool operator<(const Block& o) const { return std::tie(i, j, k) < std::tie(o.i, o.j, o.k); }
};

// Holds views of both texts, which must outlive it. The row buffers are shared by all calls of
// longest, which must find them zeroed and leave them so.
class Matcher {
 public:
  Matcher(std::u32string_view a, std::u32string_view b, bool autojunk)
      : a_(a), b_(b), prev_(b.size() + 1, 0), next_(b.size() + 1, 0) {
    // Positions are added in ascending order, which the binary search in longest relies on.
    for (std::size_t j = 0; j < b_.size(); ++j) b2j_[b_[j]].push_back(j);
    // Characters that fill more than 1% of a long b say little about where a
    // match belongs; they may still join a match found through other characters.
    if (autojunk && b_.size() >= 200) {
      // For 200 characters the limit is 3, so a character found four times is dropped from the
      // index.
      const std::size_t limit = b_.size() / 100 + 1;
      std::erase_if(b2j_, [&](const auto& e) { return e.second.size() > limit; });
    }
  }

  std::vector<Block> matching_blocks() {
    std::vector<Block> found;
    struct Range { std::size_t alo, ahi, blo, bhi; };
    // A work list replaces recursion, so long texts cannot exhaust the call stack. The order of
    // work does not matter because the blocks are sorted afterwards.
    std::vector<Range> todo{{0, a_.size(), 0, b_.size()}};
    while (!todo.empty()) {
      const Range r = todo.back();
      todo.pop_back();
      const Block m = longest(r.alo, r.ahi, r.blo, r.bhi);
      if (m.k == 0) continue;
      found.push_back(m);
      // A side with characters left in just one text has nothing to match; diff_opcodes reports it
      // as a deletion or insertion.
      if (r.alo < m.i && r.blo < m.j) todo.push_back({r.alo, m.i, r.blo, m.j});
      if (m.i + m.k < r.ahi && m.j + m.k < r.bhi) todo.push_back({m.i + m.k, r.ahi, m.j + m.k, r.bhi});
    }
    std::sort(found.begin(), found.end());

    std::vector<Block> joined;
    Block cur{0, 0, 0};
    for (const Block& m : found) {
      // Blocks must touch in both texts to join: (0, 0, 2) and (2, 2, 3) become (0, 0, 5).
      if (cur.i + cur.k == m.i && cur.j + cur.k == m.j) {
        cur.k += m.k;
      } else {
        if (cur.k) joined.push_back(cur);
        cur = m;
      }
    }
    if (cur.k) joined.push_back(cur);
    // The empty block at the end of both texts makes diff_opcodes emit whatever follows the last
    // match.
    joined.push_back({a_.size(), b_.size(), 0});
    return joined;
  }

 private:
  // Longest block common to a[alo, ahi) and b[blo, bhi); ties go to the earliest
  // start in a, then in b. Dynamic programming over rows of a: len[j + 1] is the
  // length of the match ending at a[i], b[j].
  Block longest(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    std::size_t besti = alo, bestj = blo, bestk = 0;
    for (std::size_t i = alo; i < ahi; ++i) {
      next_set_.clear();
      if (auto it = b2j_.find(a_[i]); it != b2j_.end()) {
        const auto& js = it->second;
        for (auto p = std::lower_bound(js.begin(), js.end(), blo); p != js.end() && *p < bhi; ++p) {
          const std::size_t j = *p;
          // prev_[j] is the match length ending at a[i - 1], b[j - 1]; the shift by one keeps j =
          // 0 in range. For "ab" in "xab", b at j = 2 finds 1 there and gets 2, so the block
          // starts at 0 and 1.
          const std::size_t k = prev_[j] + 1;
          next_[j + 1] = k;
          next_set_.push_back(j + 1);
          // Strictly greater, so the earliest of equally long matches stays.
          if (k > bestk) {
            besti = i + 1 - k;
            bestj = j + 1 - k;
            bestk = k;
          }
        }
      }
      // Clears just the entries that were set, which is cheaper than wiping the row. After the
      // swap this row takes the next results and must hold no old lengths.
      for (std::size_t x : prev_set_) prev_[x] = 0;
      std::swap(prev_, next_);
      std::swap(prev_set_, next_set_);
    }
    // The last row must go too, or its lengths would leak into the next range searched.
    for (std::size_t x : prev_set_) prev_[x] = 0;
    prev_set_.clear();

    // Extend over equal characters the index left out (the popular ones).
    while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
      // This also runs when no indexed match was found, though it then stops at once; the forward
      // loop below can still grow a block from the start of both ranges.
      --besti;
      --bestj;
      ++bestk;
    }
    while (besti + bestk < ahi && bestj + bestk < bhi && a_[besti + bestk] == b_[bestj + bestk]) ++bestk;
    return {besti, bestj, bestk};
  }

  std::u32string_view a_, b_;
  std::unordered_map<char32_t, std::vector<std::size_t>> b2j_;
  std::vector<std::size_t> prev_, next_;
  std::vector<std::size_t> prev_set_, next_set_;
};

}  // namespace

std::string_view tag_name(Opcode::Tag tag) {
  switch (tag) {
    case Opcode::equal: return "equal";
    case Opcode::replace: return "replace";
    case Opcode::del: return "delete";
    case Opcode::insert: return "insert";
  }
  // Reached just for a value outside the enumeration.
  return "";
}

std::vector<Opcode> diff_opcodes(std::u32string_view a, std::u32string_view b, bool autojunk) {
  std::vector<Opcode> ops;
  std::size_t i = 0, j = 0;
  // The temporary Matcher is gone before the loop body runs, which is fine because the blocks are
  // returned by value and hold indexes alone.
  for (const Block& m : Matcher(a, b, autojunk).matching_blocks()) {
    if (i < m.i && j < m.j)
      ops.push_back({Opcode::replace, i, m.i, j, m.j});
    else if (i < m.i)
      ops.push_back({Opcode::del, i, m.i, j, m.j});
    else if (j < m.j)
      ops.push_back({Opcode::insert, i, m.i, j, m.j});
    // i and j now mark the end of this block, and so the start of the next gap. For "abcd" and
    // "abXd" the runs are equal 0 to 2, replace 2 to 3, equal 3 to 4.
    i = m.i + m.k;
    j = m.j + m.k;
    if (m.k) ops.push_back({Opcode::equal, m.i, i, m.j, j});
  }
  return ops;
}

namespace {

// The code point at s[p] and its length in bytes; a byte that does not start a
// valid sequence is one U+FFFD.
std::pair<char32_t, std::size_t> decode_one(std::string_view s, std::size_t p) {
  const auto c0 = static_cast<unsigned char>(s[p]);
  std::size_t len;
  char32_t cp, min;
  if (c0 < 0x80) return {c0, 1};
  // min is the smallest code point that needs this length, so the overlong pair C0 80, which
  // decodes to 0, is rejected below.
  if ((c0 & 0xE0) == 0xC0) { len = 2; cp = c0 & 0x1F; min = 0x80; }
  else if ((c0 & 0xF0) == 0xE0) { len = 3; cp = c0 & 0x0F; min = 0x800; }
  else if ((c0 & 0xF8) == 0xF0) { len = 4; cp = c0 & 0x07; min = 0x10000; }
  else return {0xFFFD, 1};
  // Tested before the loop so that a sequence cut off by the end of s is never read past it.
  bool ok = p + len <= s.size();
  for (std::size_t n = 1; ok && n < len; ++n) {
    const auto c = static_cast<unsigned char>(s[p + n]);
    if ((c & 0xC0) != 0x80) ok = false;
    else cp = (cp << 6) | (c & 0x3F);
  }
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  // Skips one byte, not the claimed length, so a valid character after a bad lead is kept. A text
  // ending in E2 82 gives two U+FFFD.
  if (!ok) return {0xFFFD, 1};
  return {cp, len};
}

}  // namespace

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t p = 0; p < s.size();) {
    const auto [cp, len] = decode_one(s, p);
    out.push_back(cp);
    p += len;
  }
  return out;
}

std::vector<std::size_t> utf8_offsets(std::string_view s) {
  std::vector<std::size_t> at;
  at.reserve(s.size() + 1);
  for (std::size_t p = 0; p < s.size();) {
    at.push_back(p);
    // Steps exactly as utf8_to_u32 does, even over bad bytes: "aéb" gives 0, 1, 3, 4.
    p += decode_one(s, p).second;
  }
  at.push_back(s.size());
  return at;
}

std::string u32_to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    // Replaced so that the output is valid UTF-8. Bad bytes decoded to U+FFFD are therefore not
    // restored by a round trip.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 gives C3 from its upper bits and A9 from its lower six.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<Opcode> diff_opcodes_utf8(std::string_view a, std::string_view b, bool autojunk) {
  // The decoded copies need to live just for the call, as the runs hold indexes and no views.
  const std::u32string ua = utf8_to_u32(a), ub = utf8_to_u32(b);
  return diff_opcodes(ua, ub, autojunk);
}

}  // namespace changes
