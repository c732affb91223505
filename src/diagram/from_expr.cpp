/*
 * Parses an expression and walks its tree depth first, so that inputs exist before the gate they
 * feed and each emit call hands its parent the id to wire up. Rows are given out during the walk,
 * but gate columns wait for its end, when the deepest gate is known. RESULT comes last because its
 * place is measured from the finished root. A separate step carries settings over from another
 * diagram by matching filter labels.
 */
#include "diagram/from_expr.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "filters/logic.h"

namespace diagram {
namespace {

// Gates stand in columns right of the filters, the root gate furthest right.
constexpr int kFilterX = 80;
constexpr int kGateColumn = 250;

// Good for one call of result, which moves the collected nodes and wires out.
class Builder {
 public:
  Json result(const filters::LogicExpressionTree& tree) {
    const std::string root = emit(*tree, 0);
    int deepest = 0;
    for (const auto& [id, depth] : gate_depth_) deepest = std::max(deepest, depth);
    // The root has depth 0 and gets the largest x. In "a AND NOT b" the deepest gate is the NOT at
    // depth 1, so it lands at 80 + 250 * 1 = 330 and the AND at 580. A lone name leaves
    // gate_depth_ empty and nothing moves.
    for (const auto& [id, depth] : gate_depth_) (*nodes_.find(id))["x"] = kFilterX + kGateColumn * (deepest + 1 - depth);

    const Json& r = *nodes_.find(root);
    // Reads the root's x, so the columns must be set first.
    const long long rx = int_field(r, "x") + int_field(r, "w") + 70;
    const long long ry = int_field(r, "y") + int_field(r, "h") / 2 - RH / 2;
    const std::string res = add("result", rx, ry);
    connect(root, res, 0);

    Json out = Json::object();
    out["version"] = 1;
    Json& ns = out["nodes"] = Json::array();
    for (auto& [id, n] : nodes_) ns.push_back(std::move(n));
    out["conns"] = std::move(conns_);
    return out;
  }

 private:
  std::string add(const std::string& type, long long x, long long y) {
    const NodeKind& k = *find_kind(type);
    std::string id = "n" + std::to_string(++nid_);
    Json n = Json::object();
    n["id"] = id;
    n["type"] = type;
    n["x"] = x;
    n["y"] = y;
    n["w"] = k.w;
    n["h"] = k.h;
    n["label"] = std::string(k.title);
    n["in_count"] = k.in_count;
    n["data"] = Json::object();
    n["items"] = Json::array();
    nodes_.put(id, std::move(n));
    return id;
  }

  // Rows run 40, 145, 250 and so on; filters and NOT gates use one each, while AND and OR sit
  // between their inputs.
  long long next_y() { return 40 + 105 * (++rows_ - 1); }

  // A name met again returns the same node, so "a AND a" yields one filter with two wires to the
  // gate.
  std::string ensure_filter(const std::string& label) {
    auto it = label_to_nid_.find(label);
    if (it == label_to_nid_.end()) {
      const std::string id = add("filter", kFilterX, 0);
      Json& n = *nodes_.find(id);
      n["label"] = label;
      n["data"] = Json{{"filter_type", "File Type"}, {"ext", "pdf"}, {"not", false}};
      it = label_to_nid_.emplace(label, id).first;
    }
    // The insert succeeds only at the first meeting, so a repeated name keeps its row and uses up
    // no other.
    if (placed_.insert(it->second).second) (*nodes_.find(it->second))["y"] = next_y();
    return it->second;
  }

  void connect(const std::string& src, const std::string& dst, int dst_p) {
    Json c = Json::object();
    c["id"] = "c" + std::to_string(++cid_);
    c["src"] = src;
    c["src_p"] = 0;
    c["dst"] = dst;
    c["dst_p"] = dst_p;
    c["item"] = nullptr;
    conns_.push_back(std::move(c));
  }

  long long y_of(const std::string& id) { return int_field(*nodes_.find(id), "y"); }

  // Parsed trees are at most filters::kMaxLogicDepth deep, so is this recursion.
  std::string emit(const filters::LogicNode& a, int depth) {
    switch (a.tag) {
      case filters::LogicTag::name:
        return ensure_filter(a.name);
      case filters::LogicTag::not_: {
        // The child goes first and takes its row: for "NOT a" the filter is at 40 and the gate at
        // 145.
        const std::string child = emit(*a.left, depth + 1);
        const std::string id = add("not", 0, 0);
        (*nodes_.find(id))["y"] = next_y();
        gate_depth_.emplace_back(id, depth);
        connect(child, id, 0);
        return id;
      }
      case filters::LogicTag::and_:
      case filters::LogicTag::or_: {
        const std::string first = emit(*a.left, depth + 1);
        const std::string second = emit(*a.right, depth + 1);
        // With inputs at 40 and 145 the gate gets 185 / 2 = 92.
        const long long y = (y_of(first) + y_of(second)) / 2;  // both >= 40: division rounds down
        const std::string id = add(a.tag == filters::LogicTag::and_ ? "and" : "or", 0, y);
        gate_depth_.emplace_back(id, depth);
        connect(first, id, 0);
        connect(second, id, 1);
        return id;
      }
    }
    return {};
  }

  NodeMap nodes_;
  Json conns_ = Json::array();
  long long nid_ = 0, cid_ = 0, rows_ = 0;
  std::unordered_map<std::string, std::string> label_to_nid_;
  std::unordered_set<std::string> placed_;
  std::vector<std::pair<std::string, int>> gate_depth_;
};

}  // namespace

std::optional<DiagramState> diagram_from_expression(std::optional<std::string_view> expr) {
  const std::string_view text = filters::trim_blanks(expr.value_or(std::string_view()));
  if (text.empty()) return std::nullopt;
  filters::LogicExpressionTree tree;
  try {
    const filters::LogicTokens tokens = filters::_tokenize(text);
    if (tokens.empty()) return std::nullopt;
    tree = filters::_parse(tokens);
  } catch (const std::exception&) {
    // Errors from both the tokenizer and the parser end here, with the same answer as blank text.
    return std::nullopt;
  }
  if (!tree) return std::nullopt;
  return Builder().result(tree);
}

void keep_filter_settings(DiagramState& fresh, const DiagramState& keep) {
  const Json* kept_nodes = keep.is_object() ? member(keep, "nodes") : nullptr;
  const Json* fresh_nodes = fresh.is_object() ? member(fresh, "nodes") : nullptr;
  if (!kept_nodes || !kept_nodes->is_array() || !fresh_nodes || !fresh_nodes->is_array()) return;
  const auto filter_label = [](const Json& n) -> const std::string* {
    if (!n.is_object()) return nullptr;
    const Json* type = member(n, "type");
    const Json* label = member(n, "label");
    if (!type || *type != "filter" || !label || !label->is_string()) return nullptr;
    return &label->get_ref<const std::string&>();
  };
  // Holds pointers into keep, not copies, so keep must stay unchanged until the loop below is
  // done.
  std::unordered_map<std::string, const Json*> settings;
  for (const Json& n : *kept_nodes)
    if (const std::string* label = filter_label(n))
      if (const Json* data = member(n, "data"); data && data->is_object()) settings[*label] = data;
  if (settings.empty()) return;
  for (Json& n : fresh["nodes"]) {
    const std::string* label = filter_label(n);
    if (!label) continue;
    const auto it = settings.find(*label);
    if (it == settings.end()) continue;
    Json data = *it->second;
    // Switched off only where the key exists, so settings without it do not gain one.
    if (data.contains("not")) data["not"] = false;
    n["data"] = std::move(data);
  }
}

}  // namespace diagram
