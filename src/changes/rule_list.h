#pragma once
// The ordered rule list: splitting a name into stem and extension, running every
// rule on a name, the rule-list record and its document (*.change.json), and
// the model that holds the rules of the change-rules panel (RuleList).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "changes/change_rule.h"
#include "tk/signal.h"

namespace changes {

// Runs the rules in order on `stem` + `ext`: each rule gets the result of the one
// before, split again by platform::split_name. With no rules the result is stem + ext.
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

// The rules of the change-rules panel, in order of application: the one place
// they live. The panel's rows mirror them and write edits through as they
// happen; the rename function, to_dict, snapshots and exports read them here.
// Every change is announced on `changed` once, after it is made.
class RuleList {
 public:
  struct Change {
    enum class Kind {
      reset,     // every rule replaced (assign, from_dict)
      inserted,  // a rule at `index`
      removed,   // the rule that was at `index`
      moved,     // the rule at `index` went to `to`, the ones between shifted by one
      edited,    // the rule at `index` holds other values
    };
    Kind kind = Kind::reset;
    size_t index = 0;
    size_t to = 0;
  };

  const std::vector<ChangeRule>& rules() const { return rules_; }
  size_t size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }
  const ChangeRule& at(size_t i) const { return rules_.at(i); }

  void assign(std::vector<ChangeRule> rules);
  // `index` at most size(); size() appends.
  void insert(size_t index, ChangeRule rule);
  void remove(size_t index);
  // Moves the rule at `from` to position `to` (both below size()).
  void move(size_t from, size_t to);
  // Replaces the rule at `index`; announced only when it differs.
  void set(size_t index, ChangeRule rule);

  // An edit in progress: an editor writes the rule as the user types (every
  // keystroke, paste or spin) and the model holds it at once, but the edit is
  // announced once the user's gesture is complete (announce_edit), so that a
  // delete and an insert of one gesture refresh what depends on the rules once.
  void write(size_t index, ChangeRule rule);
  void announce_edit(size_t index);

  // The new full name of stem `stem` + extension `ext` under all rules.
  std::string apply_all(std::string_view stem, std::string_view ext, const std::string& path = {}) const {
    return changes::apply_all(rules_, stem, ext, path);
  }
  nlohmann::ordered_json to_dict() const { return list_to_dict(rules_); }
  // The whole record is read first: when it is not a rule list, RuleError is
  // thrown and the rules stay as they are.
  void from_dict(const nlohmann::ordered_json& record) { assign(list_from_dict(record)); }

  tk::Signal<const Change&> changed;

 private:
  void announce(Change::Kind kind, size_t index = 0, size_t to = 0);
  std::vector<ChangeRule> rules_;
};

}  // namespace changes
