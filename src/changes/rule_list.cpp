#include "changes/rule_list.h"

#include "platform/fs.h"
#include "platform/json.h"

namespace changes {

using nlohmann::ordered_json;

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

std::string apply_all(const std::vector<ChangeRule>& rules, std::string_view stem, std::string_view ext,
                      const std::string& path) {
  std::string full;
  full.reserve(stem.size() + ext.size() + 16);
  full += stem;
  full += ext;
  for (const ChangeRule& rule : rules) {
    const NameParts parts = split_name(full);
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
  platform::write_file_atomic(path, dump_document(rules));
}

std::vector<ChangeRule> load_document(const std::string& path) {
  const std::string bytes = platform::read_file(path);
  try {
    return parse_document(bytes);
  } catch (const RuleError& e) {
    throw RuleError(path + ": " + e.what());
  }
}

}  // namespace changes
