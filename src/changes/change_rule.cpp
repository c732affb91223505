/*
 * Turns a rename rule into its JSON record and back, and applies one rule to one name.
 * rule_from_dict reads members through RecordReader and settles the type and mode first, since
 * these decide which other keys are read and how; to_dict writes the keys that belong to that
 * pair. apply picks a branch by type and mode, cuts the stem at character positions that
 * CharOffsets maps to byte offsets, and appends the extension last. Nothing is kept between calls.
 */
#include "changes/change_rule.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "changes/metadata.h"
#include "changes/text_units.h"

namespace changes {

using nlohmann::ordered_json;

namespace {

bool is_add_like(std::string_view type) { return type == "Add" || type == "Add Metadata"; }

// Reads the values of one record. A record written by another program may
// hold a member of another JSON type than ours: a number or a boolean is
// carried as the text an editor would show for it, null (and an array or an
// object, which no editor can show) counts as missing.
class RecordReader {
 public:
  // Keeps a reference, not a copy, so the record must outlive the reader.
  explicit RecordReader(const ordered_json& r) : r_(r) {}

  bool has(const char* key) const { return text_of(key).has_value(); }

  std::string text(const char* key, std::string fallback) const {
    std::optional<std::string> t = text_of(key);
    return t ? std::move(*t) : std::move(fallback);
  }

  // The member as an editor's text, or nothing when it counts as missing.
  std::optional<std::string> text_of(const char* key) const {
    const auto it = r_.find(key);
    if (it == r_.end()) return std::nullopt;
    return value_text(*it);
  }

  static std::optional<std::string> value_text(const ordered_json& v) {
    if (v.is_string()) return v.get<std::string>();
    // dump gives the JSON spelling, so 5 becomes "5" and true becomes "true".
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::nullopt;
  }

  // Whether the member is set to something: present, and not null, false, 0,
  // an empty text, array or object.
  bool is_set(const char* key) const {
    const auto it = r_.find(key);
    if (it == r_.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) return it->get<double>() != 0;
    // In this JSON library empty() is false for every string, even "", so texts need their own
    // test.
    return !it->empty() && (!it->is_string() || !it->get_ref<const std::string&>().empty());
  }

  // A slice bound as the spinbox would show and read it back: an integer stays
  // itself (one beyond the 64-bit range is held at the limit, like any index
  // beyond the name), a text is read like typed input, and any other value (a
  // fractional number, a boolean, null, an array) shows as something that
  // reads as 0.
  long long bound(const char* key) const {
    const auto it = r_.find(key);
    if (it == r_.end()) return 0;
    // The unsigned test must come first, because is_number_integer is also true for unsigned
    // values. Without it 9223372036854775808 would wrap to a negative index instead of stopping at
    // 9223372036854775807.
    if (it->is_number_unsigned()) {
      const auto v = it->get<std::uint64_t>();
      return v > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                 ? std::numeric_limits<long long>::max()
                 : static_cast<long long>(v);
    }
    if (it->is_number_integer()) return it->get<long long>();
    if (it->is_string()) return safe_int(it->get_ref<const std::string&>());
    return 0;
  }

 private:
  const ordered_json& r_;
};

// Takes character indexes, not bytes. a must not exceed b, or the unsigned length wraps and the
// slice runs to the end of s; offs.size() is a valid index and stands for the end.
std::string_view slice_between(std::string_view s, const platform::CharOffsets& offs, std::size_t a, std::size_t b) {
  return s.substr(offs.offset(a), offs.offset(b) - offs.offset(a));
}

}  // namespace

// rule_from_dict falls back to the front of this list, so no list may be empty.
std::vector<std::string> modes_for_type(std::string_view type) {
  if (is_add_like(type)) return {"slice", "position"};
  if (type == "Remove") return {"slice", "text"};
  if (type == "Replace") return {"slice", "text", "full_text"};
  if (type == "Change Extension") return {"extension"};
  return {"slice", "text", "full_text"};
}

long long safe_int(std::string_view t, long long fallback) { return platform::parse_int(t).value_or(fallback); }

ordered_json to_dict(const ChangeRule& rule) {
  const std::string& t = rule.type;
  const std::string& m = rule.mode;
  // An ordered object keeps insertion order, so the order of the assignments below is the key
  // order of the stored record.
  ordered_json r = ordered_json::object();
  r["type"] = t;
  r["mode"] = m;
  if (t == "Change Extension") {
    r["ext"] = rule.ext;
    return r;
  }
  if (m == "slice") {
    r["start"] = rule.start;
    if (!is_add_like(t)) r["end"] = rule.end;
  }
  // Written ahead of the text, whereas Add Metadata writes its position after the metadata;
  // merging the two would change the stored key order.
  if (t == "Add" && m == "position") r["position"] = rule.position;
  if (t == "Add") {
    if (m == "slice" || m == "position") r["text"] = rule.text;
  } else if (t == "Add Metadata") {
    r["metadata"] = rule.metadata;
    if (m == "position") r["position"] = rule.position;
  } else if (t == "Remove") {
    if (m == "text") r["text"] = rule.text;
  } else if (t == "Replace") {
    if (m == "text") {
      r["old"] = rule.old_text;
      r["new"] = rule.new_text;
    } else {
      r["text"] = rule.text;
    }
  } else if (t == "Lowercase" || t == "Uppercase") {
    if (m == "text") r["text"] = rule.text;
  }
  return r;
}

ChangeRule rule_from_dict(const ordered_json& record) {
  if (!record.is_object()) throw RuleError(std::string("a change rule must be a JSON object, not ") + record.type_name());
  const RecordReader in(record);
  // A number or boolean passes as a type, so 5 becomes the type "5", which apply treats as
  // unknown. The branch below just picks the message for a type that has no text.
  std::optional<std::string> type = in.text_of("type");
  if (!type) {
    const auto it = record.find("type");
    if (it == record.end() || it->is_null()) throw RuleError("a change rule has no \"type\"");
    throw RuleError(std::string("\"type\" must be a text, not ") + it->type_name());
  }
  ChangeRule rule;
  rule.type = std::move(*type);
  // Refers to rule.type itself, so the type must be in place before this line and stay unchanged
  // after it.
  const std::string& t = rule.type;
  rule.mode = in.text("mode", "slice");

  bool whole_stem = false;  // old "Remove full_text": a slice over everything
  if (t == "Add" && (rule.mode == "text" || rule.mode == "full_text")) {
    rule.position = rule.mode == "text" ? "end" : "center";
    rule.mode = "position";
  } else if (t == "Remove" && rule.mode == "full_text") {
    rule.mode = "slice";
    whole_stem = true;
  } else if (t == "Change Extension") {
    rule.mode = "extension";
  }
  // Checked after the upgrades, because the old modes are not in the lists. Otherwise an Add in
  // mode text would fall back to slice and insert at the start index instead of at the end.
  const auto modes = modes_for_type(t);
  if (std::find(modes.begin(), modes.end(), rule.mode) == modes.end()) rule.mode = modes.front();

  // Comes after the upgrade so that a stored position replaces the upgraded one. A non-empty array
  // or object passes is_set but has no text, and the fallback then keeps the position already
  // chosen.
  if (in.is_set("position")) rule.position = in.text("position", rule.position);

  if (rule.mode == "slice") {
    // An upgraded whole-stem removal ignores stored bounds, which would otherwise read as 0 and 0
    // when missing and remove nothing.
    rule.start = whole_stem ? 0 : in.bound("start");
    if (!is_add_like(t)) rule.end = whole_stem ? 99999 : in.bound("end");
  }

  if (t == "Change Extension") {
    rule.ext = in.text("ext", "");
  } else if (t == "Replace") {
    if (rule.mode == "slice") {
      // Presence decides, not content: a stored empty text wins over new, so text "" with new "x"
      // gives "". A null text counts as missing and lets new through.
      rule.text = in.has("text") ? in.text("text", "") : in.text("new", "");
    } else if (rule.mode == "text") {
      rule.old_text = in.text("old", "");
      rule.new_text = in.text("new", "");
    } else {
      rule.text = in.text("text", "");
    }
  } else if (t == "Add" || t == "Remove") {
    // Remove takes the text in slice mode too, though neither apply nor to_dict uses it there.
    rule.text = in.text("text", "");
  } else if (t == "Add Metadata") {
    rule.metadata = in.text("metadata", "Creation Date");
  } else if ((t == "Lowercase" || t == "Uppercase") && rule.mode == "text") {
    rule.text = in.text("text", "");
  }
  return rule;
}

// The branches below build the changed stem in out, and the shared last step adds ext. Change
// Extension returns early because it has already added its own.
std::string apply(const ChangeRule& rule, std::string_view stem, std::string_view ext, const std::string& path) {
  const std::string_view t = rule.type;
  const std::string_view m = rule.mode;
  std::string out;

  if (t == "Change Extension") {
    out.assign(stem);
    if (rule.ext.empty()) {
      out += ext;
    } else {
      std::string_view e = rule.ext;
      // For a text made of dots alone the search returns npos; min turns that into the length,
      // since removing more than the view holds is undefined. With "..jpg" two characters go and
      // "jpg" stays.
      e.remove_prefix(std::min(e.find_first_not_of('.'), e.size()));
      out += '.';
      out += e;
    }
    return out;
  }

  // The slice bounds; an end before the start selects nothing, so no character
  // is ever repeated.
  auto bounds = [&](const platform::CharOffsets& offs) {
    const std::size_t s = text::adjust_index(rule.start, offs.size());
    // With start 4 and end 2 in a six-character stem, both bounds become 4. This also keeps the a
    // <= b rule of slice_between.
    const std::size_t e = std::max(s, text::adjust_index(rule.end, offs.size()));
    return std::pair{s, e};
  };

  if (t == "Lowercase" || t == "Uppercase") {
    const auto c = t == "Lowercase" ? text::Case::lower : text::Case::upper;
    if (m == "slice") {
      const platform::CharOffsets offs(stem);
      const auto [s, e] = bounds(offs);
      // Room for ext is included so that the final append seldom needs to reallocate; case mapping
      // may still change the length.
      out.reserve(stem.size() + ext.size());
      out += slice_between(stem, offs, 0, s);
      out += text::map_case(slice_between(stem, offs, s, e), c);
      out += slice_between(stem, offs, e, offs.size());
    } else if (m == "text") {
      // Each occurrence is replaced by its own mapped form: lowercasing "IMG" turns "IMG_A" into
      // "img_A". An empty search text leaves the stem alone.
      out = rule.text.empty() ? std::string(stem) : text::replace_all(stem, rule.text, text::map_case(rule.text, c));
    } else {
      out = text::map_case(stem, c);
    }
  } else if (is_add_like(t)) {
    const std::string inserted = t == "Add" ? rule.text : metadata_value(rule.metadata, path);
    std::size_t at;
    if (m == "slice") {
      const platform::CharOffsets offs(stem);
      // The index counts characters while substr below needs bytes: in UTF-8, start 1 in "äbc" is
      // byte 2, and cutting at byte 1 would split the ä.
      at = offs.offset(text::adjust_index(rule.start, offs.size()));
    } else if (rule.position == "start") {
      at = 0;
    } else if (rule.position == "end") {
      at = stem.size();
    } else {
      const platform::CharOffsets offs(stem);
      // Integer division puts the odd character after the insertion: "abcde" with "-" becomes
      // "ab-cde".
      at = offs.offset(offs.size() / 2);
    }
    out.reserve(stem.size() + inserted.size() + ext.size());
    out += stem.substr(0, at);
    out += inserted;
    out += stem.substr(at);
  } else if (t == "Remove") {
    if (m == "slice") {
      const platform::CharOffsets offs(stem);
      const auto [s, e] = bounds(offs);
      out.reserve(stem.size() + ext.size());
      // Keeps what lies on both sides of the slice: bounds 1 and 3 turn "abcdef" into "adef".
      out += slice_between(stem, offs, 0, s);
      out += slice_between(stem, offs, e, offs.size());
    } else {
      out = rule.text.empty() ? std::string(stem) : text::replace_all(stem, rule.text, "");
    }
  } else if (t == "Replace") {
    if (m == "slice") {
      const platform::CharOffsets offs(stem);
      const auto [s, e] = bounds(offs);
      out.reserve(stem.size() + rule.text.size() + ext.size());
      out += slice_between(stem, offs, 0, s);
      // Goes in even when the slice is empty, so equal bounds make this an insertion at that
      // position.
      out += rule.text;
      out += slice_between(stem, offs, e, offs.size());
    } else if (m == "text") {
      out = text::replace_all(stem, rule.old_text, rule.new_text);
    } else {
      out = rule.text;
    }
  } else {
    // An unknown type leaves the name unchanged.
    out.assign(stem);
  }
  out += ext;
  return out;
}

}  // namespace changes
