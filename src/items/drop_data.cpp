/*
 * Turns the text of a drop into absolute paths and a path into an item. decode_uri_list splits the
 * text into lines and keeps file URIs and plain absolute paths, in order and with duplicates;
 * percent_decode restores the bytes of the URIs only. item_for_dropped_path is a separate step
 * that takes one path and yields an item or nothing.
 */
#include "items/drop_data.h"

#include "platform/text.h"

namespace items {
namespace {

// Returns -1 for a non-digit, which percent_decode tests before combining two digits.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}


// Only `s` is folded to lower case, so `prefix` must already be lower case; folding is ASCII only.
bool starts_with_no_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::optional<SelectedItem> item_at(const std::string& path) { return item_for_existing_path(path, kModeRename); }

}  // namespace

// One pass, so "%2541" becomes "%41" and is not decoded again. A '%' without two hex digits after
// it stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> decode_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A NUL ends the data (some sources terminate the list with one).
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) {
      line = line.substr(0, nul);
      text = {};
    }
    line = platform::trim_blanks(line);
    if (line.empty() || line.front() == '#') continue;
    if (starts_with_no_case(line, "file:")) {
      std::string_view rest = line.substr(5);
      if (rest.starts_with("//")) {
        // The authority (empty, "localhost" or a host name) ends at the next '/'.
        const size_t slash = rest.find('/', 2);
        if (slash == std::string_view::npos) continue;
        rest = rest.substr(slash);
      }
      if (!rest.starts_with('/')) continue;
      // A query or fragment is not part of a file path; '?' and '#' in names are
      // percent-encoded by every source that follows RFC 8089.
      if (const size_t q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
      paths.push_back(percent_decode(rest));
    } else if (line.front() == '/') {
      // Not a URI, so a '%' in the name is kept literally.
      paths.emplace_back(line);
    }
  }
  return paths;
}

std::optional<SelectedItem> item_for_dropped_path(std::string_view path) {
  // The exact path goes first, so a name that really ends in a blank is still found.
  if (auto item = item_at(std::string(path))) return item;
  const std::string_view trimmed = platform::trim_blanks(path);
  if (trimmed.size() != path.size()) return item_at(std::string(trimmed));
  return std::nullopt;
}

}  // namespace items
