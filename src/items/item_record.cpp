/*
 * Turns what the user typed or what was stored into item records, and derives from a record's mode
 * how its folder is listed and labelled. Typed text passes through three steps in a fixed order:
 * cleaning, resolving to an absolute path, then a look at the disk that decides between folder,
 * regular file and nothing. The JSON pair writes records and reads them back, checking structure
 * only, so a stored path need not exist and a mode may be any text. The functions share no state;
 * failures come back as an empty optional, or as an exception from the JSON readers.
 */
#include "items/item_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace items {

Listing listing_of_mode(std::string_view mode) {
  if (mode == kModeDeep) return Listing::deep;
  if (mode == kModeShallow || mode == kModeContents) return Listing::shallow;
  return Listing::none;
}

// The folder flag wins over the mode: a file record carrying "contents_deep" still gives none.
Listing listing_of(const SelectedItem& item) {
  return item.is_dir ? listing_of_mode(item.mode) : Listing::none;
}

std::string mode_column_text(std::string_view mode) {
  if (mode == kModeDeep) return "Contents (Deep)";
  if (mode == kModeShallow) return "Directory";
  return std::string(mode);
}

std::string row_name(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Without a slash the whole text is the name: "/a/b" and "b" both give "b".
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

nlohmann::ordered_json to_json(const SelectedItem& item) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["path"] = item.path;
  j["is_dir"] = item.is_dir;
  j["mode"] = item.mode;
  return j;
}

SelectedItem item_from_json(const nlohmann::ordered_json& j) {
  if (!j.is_object()) throw std::invalid_argument("an item is not an object");
  auto field = [&j](const char* key) -> const nlohmann::ordered_json& {
    auto it = j.find(key);
    if (it == j.end()) throw std::invalid_argument(std::string("an item has no \"") + key + "\"");
    return *it;
  };
  // All three keys are looked up before any type is checked, so a missing "mode" is reported ahead
  // of a "path" of the wrong type.
  const auto& path = field("path");
  const auto& is_dir = field("is_dir");
  const auto& mode = field("mode");
  if (!path.is_string()) throw std::invalid_argument("an item's \"path\" is not a text");
  if (!is_dir.is_boolean()) throw std::invalid_argument("an item's \"is_dir\" is not true or false");
  if (!mode.is_string()) throw std::invalid_argument("an item's \"mode\" is not a text");
  return SelectedItem{path.get<std::string>(), is_dir.get<bool>(), mode.get<std::string>()};
}

nlohmann::ordered_json to_json(const std::vector<SelectedItem>& list) {
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  for (const auto& item : list) j.push_back(to_json(item));
  return j;
}

std::vector<SelectedItem> items_from_json(const nlohmann::ordered_json& j) {
  if (!j.is_array()) throw std::invalid_argument("the item list is not an array");
  std::vector<SelectedItem> out;
  out.reserve(j.size());
  for (const auto& e : j) out.push_back(item_from_json(e));
  return out;
}

namespace {

bool is_space(unsigned char c) {
  // The ASCII white space plus the four separator controls that text editors
  // and terminals treat as white space too.
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f);
}

std::string_view strip_if(std::string_view s, bool (*pred)(unsigned char)) {
  while (!s.empty() && pred(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && pred(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string clean_typed_path(std::string_view text) {
  text = strip_if(text, is_space);
  // The order shows in nested quotes: "'a'" ends as a, while '"a"' keeps its double quotes,
  // because this step sees only single quotes at the ends.
  text = strip_if(text, [](unsigned char c) { return c == '"'; });
  text = strip_if(text, [](unsigned char c) { return c == '\''; });
  return std::string(text);
}

namespace {

std::string current_dir() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // Only a buffer that is too small is worth another try; doubling from 4096 bytes ends after a
    // try with 2 MiB. Empty means the folder is unknown.
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace

namespace {

// The components of an absolute path, "/" alone giving none.
std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty components are dropped here, so "/a//b/" gives "a" and "b" and the trailing slash is
    // lost.
    if (j > i) out.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& c : parts) out += "/" + c;
  return out.empty() ? "/" : out;
}

}  // namespace

// Only ".." touches the disk; a path without it is resolved as text and may name something that
// does not exist.
std::optional<std::string> absolute_path(std::string_view path, std::string_view cwd) {
  std::string full;
  if (path.empty() || path.front() != '/') {
    full.assign(cwd);
    full += '/';
  }
  full += path;
  std::vector<std::string> parts;
  for (std::string& c : components_of(full)) {
    if (c == ".") continue;
    if (c != "..") {
      parts.push_back(std::move(c));
      continue;
    }
    if (parts.empty()) continue;  // "/.." is "/"
    const std::string here = joined(parts);
    struct stat st {};
    // lstat looks at the link itself; stat would hide that the path so far ends in one.
    if (::lstat(here.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) {
      // The parent of where the link leads, as the kernel goes.
      char* target = ::realpath(here.c_str(), nullptr);
      if (!target) return std::nullopt;
      const std::string real(target);
      std::free(target);
      struct stat ts {};
      if (::stat(real.c_str(), &ts) != 0 || !S_ISDIR(ts.st_mode)) return std::nullopt;
      // The link's real path replaces everything gathered so far, and the pop below then takes its
      // last component. A link to "/" leaves nothing to pop.
      parts = components_of(real);
    } else if (!S_ISDIR(st.st_mode)) {
      return std::nullopt;
    }
    if (!parts.empty()) parts.pop_back();
  }
  return joined(parts);
}

std::optional<SelectedItem> item_for_existing_path(const std::string& path, std::string_view folder_mode) {
  struct stat st {};
  // stat follows links, so a dangling link gives nothing.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return SelectedItem{path, true, std::string(folder_mode)};
  if (S_ISREG(st.st_mode)) return SelectedItem{path, false, std::string(kModeRename)};
  return std::nullopt;
}

std::optional<SelectedItem> item_for_typed_path(std::string_view text, std::string_view folder_mode,
                                               std::string_view cwd) {
  const std::string cleaned = clean_typed_path(text);
  if (cleaned.empty()) return std::nullopt;
  const std::optional<std::string> path = absolute_path(cleaned, cwd);
  if (!path) return std::nullopt;
  std::optional<SelectedItem> item = item_for_existing_path(*path, folder_mode);
  // "name/" (or "name/.") says the entry is a folder, as it does to the kernel.
  const bool folder_only = cleaned.back() == '/' || cleaned.ends_with("/.") || cleaned == ".";
  if (item && folder_only && !item->is_dir) return std::nullopt;
  return item;
}

std::optional<SelectedItem> item_for_typed_path(std::string_view text, std::string_view folder_mode) {
  const std::string cwd = current_dir();
  const std::string cleaned = clean_typed_path(text);
  if (cwd.empty() && (cleaned.empty() || cleaned.front() != '/')) return std::nullopt;
  // With no readable working folder only absolute text gets here, and absolute_path ignores the
  // "/" passed for it.
  return item_for_typed_path(text, folder_mode, cwd.empty() ? std::string_view("/") : std::string_view(cwd));
}

}  // namespace items
