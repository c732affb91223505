#pragma once
// The ordered rule list: splitting a name into stem and extension, running every
// rule on a name, and the rule-list record and its document (*.change.json).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_rule.h"

namespace changes {

// A name split at its extension: `ext` starts at the last dot and keeps it, when
// that dot lies after the last "/" and at least one character between that
// "/" and the dot is not a dot ("\" is an ordinary character); otherwise `ext` is empty and
// `stem` is the whole text. "photo.tar.gz" -> "photo.tar" + ".gz", "notes." ->
// "notes" + ".", ".profile" and "..x" and "docs.old/readme" stay whole.
// Both parts view into `full`.
struct NameParts {
  std::string_view stem;
  std::string_view ext;
};
NameParts split_name(std::string_view full);

// Runs the rules in order on `stem` + `ext`: each rule gets the result of the one
// before, split again by split_name. With no rules the result is stem + ext.
// `path` is the item's full path (for Add Metadata).
std::string apply_all(const std::vector<ChangeRule>& rules, std::string_view stem, std::string_view ext,
                      const std::string& path = {});

// The rule-list record: {"changes": [rule records in order]}.
nlohmann::ordered_json list_to_dict(const std::vector<ChangeRule>& rules);

// The rules of a rule-list record. Keys other than "changes" are ignored; a
// missing "changes" gives no rules. The whole record is read before anything is
// returned: when the top level is not an object, "changes" is not an array, or
// any element is not a readable rule, RuleError is thrown naming the element.
std::vector<ChangeRule> list_from_dict(const nlohmann::ordered_json& record);

// The document text: the record as JSON with an indent of 2, members in record
// order, every character outside ASCII as \u escapes, no final line break. A
// rule text that is not UTF-8 is kept byte for byte (\udcXX, platform/json.h).
std::string dump_document(const std::vector<ChangeRule>& rules);

// The rules of a document text (UTF-8 JSON, read by platform::parse_json).
// Throws RuleError for text that is not JSON and for every problem
// list_from_dict finds.
std::vector<ChangeRule> parse_document(std::string_view bytes);

// Writes the document to `path` atomically: either the whole new document is
// there afterwards or the old file is untouched. Throws std::system_error from
// the write.
void save_document(const std::string& path, const std::vector<ChangeRule>& rules);

// Reads the rules of the document at `path`. Throws std::system_error when the
// file cannot be read and RuleError (message prefixed with the path) when it is
// not a valid rule list; callers keep their current rules then.
std::vector<ChangeRule> load_document(const std::string& path);

}  // namespace changes
