#pragma once
// What a drop of files hands us, turned into paths: the text/uri-list that
// the drag source offers, and the paths a drop names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "items/item_record.h"

namespace items {

// Decodes a text/uri-list: one URI per line (LF or CR LF), lines starting
// with '#' are comments, empty lines are skipped. A "file:" URI gives its path
// ("file:///a", "file://host/a" and "file:/a" all give "/a"), with every %XX
// decoded to the byte XX, so percent-encoded UTF-8 comes out as UTF-8 bytes
// (and any other byte stays the byte it was). A line that is already an
// absolute path is taken as it is. Other URIs (http:, ...) are left out.
std::vector<std::string> decode_uri_list(std::string_view text);

// Decodes %XX escapes to bytes; a '%' not followed by two hex digits stays.
std::string percent_decode(std::string_view text);

// The item a dropped path stands for: a folder (links followed) becomes
// (path, true, "rename"), a regular file (path, false, "rename"); anything
// else, or nothing at all, gives nullopt. When the path as given names
// nothing, the same path without surrounding white space is tried.
std::optional<SelectedItem> item_for_dropped_path(std::string_view path);

}  // namespace items
