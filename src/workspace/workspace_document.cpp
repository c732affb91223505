/*
 * Turns a window's session into one JSON text and back. Saving builds the complete text in memory
 * and then hands it to an atomic write. Loading runs the other way: an existence check, the read,
 * the parse with its checks, and last a lookup of the items on disk. A stage passes its result on
 * only when it succeeded, so a failed load carries an error text and no workspace. What is thrown
 * while reading or writing the file is caught next to that call and comes back as a value.
 */
#include "workspace/workspace_document.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "changes/rule_list.h"
#include "filters/filter_document.h"
#include "items/plan.h"
#include "platform/fs.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "workspace/history_file.h"

namespace workspace {
namespace {

constexpr size_t kListedAtMost = 15;

// `lines` one per line, at most the first 15, then "… and N more" (the same
// listing as the reasons of an apply).
std::string listed(const std::vector<std::string>& lines) { return items::error_reasons(lines, kListedAtMost); }

// The comparison is exact, so a mode in other letter case or an empty one counts as unknown and
// resolve_items replaces it.
bool is_known_mode(std::string_view mode) {
  return mode == items::kModeRename || mode == items::kModeContents || mode == items::kModeShallow ||
         mode == items::kModeDeep;
}

enum class Found : unsigned char { nothing, file, folder };

// What is at `path`, links followed. A path holding a NUL character names
// nothing (the system would read it only up to that character).
Found look_up(const std::string& path) {
  struct stat st {};
  // A stat that fails for whatever reason counts as nothing, so a path below a folder that may not
  // be searched looks the same as a missing one.
  if (path.empty() || path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0) return Found::nothing;
  // Whatever is not a folder counts as a file, devices and pipes included.
  return S_ISDIR(st.st_mode) ? Found::folder : Found::file;
}

// The member `key` of `doc`, or null when it is absent or null.
const Json* member(const Json& doc, const char* key) {
  // The returned pointer leads into `doc` and holds only while `doc` lives unchanged. Folding null
  // into absent here is what lets the callers treat both alike with one test.
  const auto it = doc.find(key);
  return it == doc.end() || it->is_null() ? nullptr : &*it;
}

}  // namespace

std::string window_title(std::string_view path) { return "Brisquel \u2014 " + platform::base_name(path); }
std::string saved_status(std::string_view path) { return "Workspace saved: " + platform::base_name(path); }
std::string loaded_status(std::string_view path) { return "Workspace loaded: " + platform::base_name(path); }
std::string file_not_found_text(std::string_view path) { return "File not found:\n" + std::string(path); }

bool path_exists(const std::string& path) { return look_up(path) != Found::nothing; }

std::string dump_workspace(const WorkspaceContent& content) {
  // Written part by part: the history and the items are large, and each of
  // their records is made, written and dropped in turn.
  std::string out;
  // Only a reservation: a longer text still grows the string as usual, so the added numbers affect
  // speed and not the result. Items with paths of 20 and 30 bytes add 100 and 110.
  size_t size = history_text_size(content.history) + 4096;
  for (const items::SelectedItem& item : content.items) size += item.path.size() + 80;
  out.reserve(size);
  platform::JsonWriter w(out, 2);
  w.begin_object();
  w.key("version");
  w.value(Json(1));
  w.key("filters");
  w.value(content.filters);
  w.key("changes");
  w.value(changes::list_to_dict(content.rules));
  w.key("history");
  content.history.write(w);
  w.key("items");
  w.begin_array();
  for (const items::SelectedItem& item : content.items) w.value(items::to_json(item));
  w.end_array();
  w.end_object();
  return out;
}

std::optional<std::string> write_document(const std::string& path, std::string_view bytes) {
  try {
    platform::write_file_atomic(path, bytes);
  } catch (const std::exception& e) {
    // The exception's text becomes the return value, so a caller must test for a value to learn of
    // a failure.
    return e.what();
  }
  return std::nullopt;
}

std::optional<std::string> save_workspace(const std::string& path, const WorkspaceContent& content) {
  // The text is complete before the file is touched. The catch in write_document covers the write
  // alone, so an exception thrown while dumping passes on to the caller.
  return write_document(path, dump_workspace(content));
}

items::SelectedItem item_from_document(const Json& element) {
  if (!element.is_object()) throw std::invalid_argument("an item is not an object");
  items::SelectedItem item{"", false, std::string(items::kModeRename)};
  if (const Json* path = member(element, "path")) {
    // The type is tested before get(), because get() on another type throws the JSON library's own
    // exception, which the std::invalid_argument handler in parse_workspace would not catch.
    if (!path->is_string()) throw std::invalid_argument("an item's \"path\" is not a text");
    item.path = path->get<std::string>();
  }
  if (const Json* is_dir = member(element, "is_dir")) {
    if (!is_dir->is_boolean()) throw std::invalid_argument("an item's \"is_dir\" is not true or false");
    item.is_dir = is_dir->get<bool>();
  }
  if (const Json* mode = member(element, "mode")) {
    if (!mode->is_string()) throw std::invalid_argument("an item's \"mode\" is not a text");
    item.mode = mode->get<std::string>();
  }
  return item;
}

ParsedWorkspace parse_workspace(std::string_view bytes) {
  ParsedWorkspace out;
  // On failure the parser has already put its reason in out.error, so the bare return below
  // reports it.
  std::optional<Json> parsed = platform::parse_json_document(bytes, out.error);
  if (!parsed) return out;
  Json& doc = *parsed;
  if (!doc.is_object()) {
    out.error = "Not a workspace document: the JSON value is not an object";
    return out;
  }

  // Parts collect in this local and the first bad one ends the parse. A document with bad rules
  // and bad items therefore reports only the rules.
  WorkspaceDocument read;
  if (const Json* filters = member(doc, "filters")) {
    // The filters are only checked here and kept as the JSON record itself, whereas the rules and
    // the history are converted.
    if (auto error = filters::filter_record_error(*filters)) {
      out.error = "Filter load error: " + *error;
      return out;
    }
    read.filters = *filters;
  }
  if (const Json* rules = member(doc, "changes")) {
    try {
      read.changes = changes::list_from_dict(*rules);
    } catch (const std::exception& e) {
      out.error = std::string("Changes load error: ") + e.what();
      return out;
    }
  }
  if (const Json* history = member(doc, "history")) {
    LoadedHistory h = history_from_record(*history);
    if (!h.ok()) {
      out.error = "History load error: " + h.error;
      return out;
    }
    read.history = std::move(h.history);
  }
  if (const Json* list = member(doc, "items")) {
    if (!list->is_array()) {
      out.error = "Items load error: \"items\" is not a list";
      return out;
    }
    std::vector<items::SelectedItem> items;
    items.reserve(list->size());
    for (const Json& element : *list) {
      try {
        items.push_back(item_from_document(element));
      } catch (const std::invalid_argument& e) {
        // `items` holds just the elements read so far, so its size gives the position: when the
        // third element is bad, the size is 2 and the message says item 3.
        out.error = "Items load error: item " + std::to_string(items.size() + 1) + ": " + e.what();
        return out;
      }
    }
    read.items = std::move(items);
  }
  // The one place where the document is set, and so the only way ok() becomes true.
  out.document = std::move(read);
  return out;
}

namespace {

// What is at each path. A long list is looked up by several threads, each
// over its own stretch (the waits on the disk overlap).
std::vector<Found> look_up_all(const std::vector<items::SelectedItem>& list) {
  // Sized in full before a thread starts. Each thread then writes only its own elements and the
  // vector never reallocates, so no lock is needed.
  std::vector<Found> found(list.size());
  const auto stretch = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) found[i] = look_up(list[i].path);
  };
  constexpr size_t kPerThreadAtLeast = 4096;
  // hardware_concurrency may return 0, hence the max. The division rounds down, so fewer than 8192
  // items stay on this thread, while 20,000 items on 16 cores give min(16, 8, 4) = 4 threads.
  const size_t threads = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 8,
                                           list.size() / kPerThreadAtLeast});
  if (threads < 2) {
    stretch(0, list.size());
    return found;
  }
  std::vector<std::thread> workers;
  // Rounded up so that the stretches cover the whole list: 10,001 items on 2 threads give 5001,
  // hence 0 to 5001 and 5001 to 10,001. The loop starts at `per` because the first stretch is left
  // for this thread.
  const size_t per = (list.size() + threads - 1) / threads;
  for (size_t from = per; from < list.size(); from += per) {
    try {
      workers.emplace_back(stretch, from, std::min(from + per, list.size()));
    } catch (const std::system_error&) {
      stretch(from, std::min(from + per, list.size()));  // no thread to spare: this one does it
    }
  }
  stretch(0, std::min(per, list.size()));
  // The workers refer to `found` and `list`, so they must finish before the return; destroying a
  // thread that was not joined would also end the program.
  for (std::thread& w : workers) w.join();
  return found;
}

}  // namespace

ResolvedItems resolve_items(std::vector<items::SelectedItem> document_items) {
  ResolvedItems out;
  out.present.reserve(document_items.size());
  // Looked up before the loop, which moves the paths out of the items.
  const std::vector<Found> found = look_up_all(document_items);
  for (size_t i = 0; i < document_items.size(); ++i) {
    items::SelectedItem& item = document_items[i];
    if (found[i] == Found::nothing) {
      out.missing.push_back(std::move(item.path));
      continue;
    }
    item.is_dir = found[i] == Found::folder;
    if (!is_known_mode(item.mode)) {
      // Path and mode are copied because the item itself still goes to `present`, and the mode
      // must be recorded before the next line overwrites it.
      out.unknown_modes.push_back({item.path, item.mode});
      item.mode = items::kModeRename;
    }
    out.present.push_back(std::move(item));
  }
  return out;
}

WorkspaceLoad load_workspace(const std::string& path) {
  WorkspaceLoad out;
  // The status starts as failed, so the later early returns need to set only the error.
  if (!path_exists(path)) {
    out.status = WorkspaceLoad::Status::not_found;
    out.error = file_not_found_text(path);
    return out;
  }
  std::string bytes;
  try {
    bytes = platform::read_file(path);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  ParsedWorkspace parsed = parse_workspace(bytes);
  bytes = std::string();
  if (!parsed.ok()) {
    out.error = std::move(parsed.error);
    return out;
  }
  LoadedWorkspace loaded;
  loaded.document = std::move(*parsed.document);
  // A document without items skips the disk lookup and leaves both report lists empty.
  if (loaded.document.items) {
    ResolvedItems resolved = resolve_items(std::move(*loaded.document.items));
    loaded.document.items = std::move(resolved.present);
    loaded.missing = std::move(resolved.missing);
    loaded.unknown_modes = std::move(resolved.unknown_modes);
  }
  out.status = WorkspaceLoad::Status::loaded;
  out.workspace = std::move(loaded);
  return out;
}

std::string missing_files_message(const std::vector<std::string>& missing) {
  // The count is that of the full list although the listing is cut: 20 missing paths give "20
  // item(s)", 15 paths and a line for the other 5.
  return std::to_string(missing.size()) +
         " item(s) from this workspace no longer exist.\n"
         "Check the History tab for details on missing files.\n\n" +
         listed(missing);
}

std::string unknown_modes_message(const std::vector<UnknownMode>& unknown) {
  std::vector<std::string> lines;
  lines.reserve(unknown.size());
  for (const UnknownMode& u : unknown) lines.push_back(u.path + " (mode \"" + u.mode + "\")");
  return std::to_string(unknown.size()) +
         " item(s) from this workspace have a mode this version does not know; they were added with the "
         "mode \"rename\".\n\n" +
         listed(lines);
}

}  // namespace workspace
