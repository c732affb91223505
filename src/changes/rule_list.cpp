/*
 * Runs rename rules over a file name, turns rule lists into JSON documents and back, and keeps the
 * panel's live list. Loading passes from file bytes to parsed JSON to the record to single rules,
 * and RuleErrors gain context on the way up. RuleList changes its vector first and emits
 * afterwards, so a listener that reads the list sees the new state.
 */
#include "changes/rule_list.h"

#include "platform/fs.h"
#include "platform/json.h"
#include "platform/text.h"

#include <stdexcept>

namespace changes {

using nlohmann::ordered_json;

std::string apply_all(const std::vector<ChangeRule>& rules, std::string_view stem, std::string_view ext,
                      const std::string& path) {
  std::string full;
  full.reserve(stem.size() + ext.size() + 16);
  full += stem;
  full += ext;
  for (const ChangeRule& rule : rules) {
    // Split anew on every pass, because the previous rule may have changed where the extension
    // begins.
    const platform::NameParts parts = platform::split_name(full);
    full = apply(rule, parts.stem, parts.ext, path);
  }
  return full;
}

ordered_json list_to_dict(const std::vector<ChangeRule>& rules) {
  ordered_json list = ordered_json::array();
  for (const ChangeRule& rule : rules) list.push_back(to_dict(rule));
  ordered_json record = ordered_json::object();
  record["changes"] = std::move(list);
  return record;
}

std::vector<ChangeRule> list_from_dict(const ordered_json& record) {
  if (!record.is_object())
    throw RuleError(std::string("a rule list must be a JSON object, not ") + record.type_name());
  std::vector<ChangeRule> rules;
  const auto it = record.find("changes");
  if (it == record.end()) return rules;
  if (!it->is_array()) throw RuleError(std::string("\"changes\" must be an array, not ") + it->type_name());
  rules.reserve(it->size());
  for (std::size_t i = 0; i < it->size(); ++i) {
    try {
      rules.push_back(rule_from_dict((*it)[i]));
    } catch (const RuleError& e) {
      // Positions count from one for the reader: a failure at i = 1 of three elements reads "rule
      // 2 of 3: ...".
      throw RuleError("rule " + std::to_string(i + 1) + " of " + std::to_string(it->size()) + ": " + e.what());
    }
  }
  return rules;
}

std::string dump_document(const std::vector<ChangeRule>& rules) { return platform::dump_json(list_to_dict(rules), 2); }

std::vector<ChangeRule> parse_document(std::string_view bytes) {
  ordered_json doc;
  try {
    doc = platform::parse_json(bytes);
  } catch (const platform::JsonError& e) {
    throw RuleError(std::string("not a valid JSON document: ") + e.what());
  }
  return list_from_dict(doc);
}

void save_document(const std::string& path, const std::vector<ChangeRule>& rules) {
  // The text is complete before the write begins, so a failure while building it never reaches the
  // file.
  platform::write_file_atomic(path, dump_document(rules));
}

std::vector<ChangeRule> load_document(const std::string& path) {
  // Outside the try block, so a read error keeps its own type and text.
  const std::string bytes = platform::read_file(path);
  try {
    return parse_document(bytes);
  } catch (const RuleError& e) {
    throw RuleError(path + ": " + e.what());
  }
}

void RuleList::announce(Change::Kind kind, size_t index, size_t to) {
  Change c;
  c.kind = kind;
  c.index = index;
  c.to = to;
  changed.emit(c);
}

void RuleList::assign(std::vector<ChangeRule> rules) {
  rules_ = std::move(rules);
  announce(Change::Kind::reset);
}

void RuleList::insert(size_t index, ChangeRule rule) {
  // Checked before the iterator arithmetic, which is undefined past the end; an index equal to
  // size() is valid here, unlike in remove.
  if (index > rules_.size()) throw std::out_of_range("rule index " + std::to_string(index));
  rules_.insert(rules_.begin() + static_cast<std::ptrdiff_t>(index), std::move(rule));
  announce(Change::Kind::inserted, index);
}

void RuleList::remove(size_t index) {
  if (index >= rules_.size()) throw std::out_of_range("rule index " + std::to_string(index));
  rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(index));
  announce(Change::Kind::removed, index);
}

void RuleList::move(size_t from, size_t to) {
  if (from >= rules_.size() || to >= rules_.size()) throw std::out_of_range("rule index");
  if (from == to) return;
  ChangeRule r = std::move(rules_[from]);
  rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` is the position after the erase. Moving 0 to 2 in A B C D leaves B C D, then inserts
  // before D, giving B C A D.
  rules_.insert(rules_.begin() + static_cast<std::ptrdiff_t>(to), std::move(r));
  announce(Change::Kind::moved, from, to);
}

void RuleList::set(size_t index, ChangeRule rule) {
  // at() throws for a bad index, so the unchecked access below is in range.
  if (rules_.at(index) == rule) return;
  rules_[index] = std::move(rule);
  announce(Change::Kind::edited, index);
}

void RuleList::write(size_t index, ChangeRule rule) { rules_.at(index) = std::move(rule); }

void RuleList::announce_edit(size_t index) {
  // An index past the end is ignored, for instance when the last rule was removed after its write.
  if (index < rules_.size()) announce(Change::Kind::edited, index);
}

}  // namespace changes
