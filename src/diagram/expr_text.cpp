/*
 * Turns the diagram into filter expression text, checks such text for the status line, and sums up
 * one filter node's settings in a short label. graph_expression starts at the first result node
 * and lets Writer follow the wires backwards from there; damage or excessive length comes back as
 * a problem instead of text. expr_status turns either outcome into a message and a colour, and
 * typed text goes through the same check. The settings label is made separately and takes no part
 * in the expression.
 */
#include "diagram/expr_text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "filters/logic.h"
#include "ui/theme.h"

namespace diagram {
namespace {

// Thrown to give up the whole expression from any depth of the walk; graph_expression turns it
// into the result's problem.
struct Abort {
  std::string why;
};

// The text of a settings value: a text as it is, anything else as JSON.
std::string plain(const Json& data, std::string_view key, std::string_view absent) {
  const Json* v = member(data, key);
  if (!v) return std::string(absent);
  if (v->is_string()) return v->get<std::string>();
  return v->dump();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Writes the expression depth first with an explicit stack, so that a deep
// diagram cannot exhaust the machine stack. The visited set of the spoken
// algorithm is the set of nodes on the current path: `on_path`.
class Writer {
 public:
  // Keeps a reference to the model and pointers into its wires, so the model must stay unchanged
  // until write() is done.
  explicit Writer(const DiagramModel& m) : m_(m), on_path_(m.nodes.size(), 0) {
    // The first wire into each (node, port), in wire order.
    for (const Json& c : m.conns) {
      const Json* port = member(c, "dst_p");
      const Json* src = member(c, "src");
      if (!port || !src || !port->is_number_integer()) continue;
      const auto key = key_field(c, "dst");
      const auto idx = key ? m.nodes.index_of(*key) : std::nullopt;
      const long long p = int_field(c, "dst_p");
      if (!idx || p < 0 || p > UINT32_MAX) continue;
      // Node index and port share one key: node 3, port 1 gives 3 * 2^32 + 1. try_emplace leaves
      // an earlier wire in place, so later wires into the same port are ignored.
      first_.try_emplace((static_cast<std::uint64_t>(*idx) << 32) | static_cast<std::uint64_t>(p), src);
    }
  }

  // `pending` is the node to write next; without one, the top frame goes on. An AND of filters A
  // and B writes "(", A, " AND ", B and ")" in turn. Call it once per Writer, as it may move the
  // text out.
  std::string write(size_t result) {
    std::optional<size_t> pending = result;
    for (;;) {
      if (pending) {
        const size_t node = *pending;
        pending.reset();
        visit(node, pending);
      } else if (stack_.empty()) {
        break;
      } else {
        resume(pending);
      }
      // Checked at every step because a node feeding several inputs is written once for each.
      // Thirty gates in a row, each taking both inputs from the one before, would otherwise write
      // 2^30 copies of the first.
      if (out_.size() > kMaxExprText)
        throw Abort{filters::too_long_message()};
    }
    // Drop the provisional "(" of NOT gates whose input brought its own.
    if (!drop_.empty()) {
      // An inner NOT finishes before the outer one but stands further right, so the positions are
      // not in order. Cutting them all at the end keeps the offsets held in open frames valid.
      std::sort(drop_.begin(), drop_.end());
      std::string text;
      text.reserve(out_.size());
      size_t from = 0;
      for (size_t at : drop_) {
        text.append(out_, from, at - from);
        from = at + 1;
      }
      text.append(out_, from);
      return text;
    }
    return std::move(out_);
  }

 private:
  struct Frame {
    size_t node;
    char kind;            // 'r' result, 'n' not, 'g' and/or
    long long port = -1;  // gates: the port being written
    long long ports = 0;
    size_t open = 0;      // not: where its "(" stands, and where its input begins
    const char* sep = "";
  };

  // No wire is a normal case and gives nullopt, which callers write as a placeholder. A wire from
  // an unknown node aborts the expression.
  std::optional<size_t> source(size_t node, long long port) const {
    const auto it = first_.find((static_cast<std::uint64_t>(node) << 32) | static_cast<std::uint64_t>(port));
    if (it == first_.end()) return std::nullopt;
    const auto key = node_key(*it->second);
    const auto idx = key ? m_.nodes.index_of(*key) : std::nullopt;
    if (!idx) throw Abort{"Damaged diagram: a wire comes from " + it->second->dump() + ", which is not a node"};
    return idx;
  }

  void push(Frame f) {
    on_path_[f.node] = 1;
    stack_.push_back(f);
  }

  void pop() {
    on_path_[stack_.back().node] = 0;
    stack_.pop_back();
  }

  void visit(size_t idx, std::optional<size_t>& pending) {
    // The node is already being written further up, so the wires form a loop. A node shared by two
    // separate branches is not on the path the second time and is written in full again.
    if (on_path_[idx]) {
      out_ += "...";
      return;
    }
    const Json& n = m_.nodes.at(idx).second;
    const std::string& type = text_field(n, "type");
    if (type == "filter") {
      const Json* data = member(n, "data");
      if (!data || !data->is_object()) throw Abort{"Damaged diagram: filter node has no settings"};
      const Json* nt = member(*data, "not");
      if (nt && truthy(*nt)) out_ += "NOT ";
      out_ += text_field(n, "label");
    } else if (type == "result") {
      pending = source(idx, 0);
      if (!pending) {
        out_ += "(empty)";
        return;
      }
      push({idx, 'r'});
    } else if (type == "not") {
      pending = source(idx, 0);
      if (!pending) {
        out_ += "NOT (?)";
        return;
      }
      out_ += "NOT (";
      push({idx, 'n', -1, 0, out_.size() - 1});
    } else if (type == "and" || type == "or") {
      const long long k = int_field(n, "in_count");
      if (k <= 0) {
        out_ += '?';
        return;
      }
      out_ += '(';
      push({idx, 'g', -1, k, 0, type == "and" ? " AND " : " OR "});
      // Starts the first input at once: `port` begins at -1 and resume steps it to 0. With A,
      // nothing and B wired to an AND, the result is "(A AND ? AND B)".
      resume(pending);
    } else {
      out_ += '?';
    }
  }

  // The node on top of the stack goes on after one of its inputs is written.
  void resume(std::optional<size_t>& pending) {
    // `f` refers to the top frame, so whatever is needed from it must be read before pop().
    Frame& f = stack_.back();
    if (f.kind == 'r') {
      pop();
    } else if (f.kind == 'n') {
      // "NOT " + input when the input, trimmed, is at least "()" wrapped in
      // parentheses; "NOT (" + input + ")" otherwise.
      size_t b = f.open + 1, e = out_.size();
      while (b < e && is_blank(out_[b])) ++b;
      while (e > b && is_blank(out_[e - 1])) --e;
      if (e - b >= 2 && out_[b] == '(' && out_[e - 1] == ')')
        drop_.push_back(f.open);
      else
        out_ += ')';
      pop();
    } else {
      for (;;) {
        if (++f.port >= f.ports) {
          out_ += ')';
          pop();
          return;
        }
        if (f.port > 0) out_ += f.sep;
        pending = source(f.node, f.port);
        if (pending) return;
        out_ += '?';
        // in_count comes from the record and may be huge. Leaving early lets write() raise the
        // length error instead of filling memory with "?".
        if (out_.size() > kMaxExprText) return;
      }
    }
  }

  const DiagramModel& m_;
  std::unordered_map<std::uint64_t, const Json*> first_;
  std::vector<char> on_path_;
  std::vector<Frame> stack_;
  std::vector<size_t> drop_;  // where a NOT's provisional "(" stands
  std::string out_;
};

}  // namespace

// A diagram without a result node gives empty text and no problem. On an error the partly written
// text is dropped.
GraphExpr graph_expression(const DiagramModel& m) {
  std::optional<size_t> result;
  for (size_t i = 0; i < m.nodes.size() && !result; ++i)
    if (const Json* t = member(m.nodes.at(i).second, "type"); t && *t == "result") result = i;
  if (!result) return {};
  try {
    return {Writer(m).write(*result), {}};
  } catch (const Abort& a) {
    return {{}, a.why};
  } catch (const DiagramError& e) {
    return {{}, e.what()};
  }
}

std::string _graph_to_expr(const DiagramModel& m) { return graph_expression(m).text; }

ExprStatus expr_status(const GraphExpr& expr) {
  const std::string error_colour(ui::C().error);
  if (!expr.problem.empty()) return {"\u26a0 " + expr.problem, error_colour};
  // "(empty)" is what Writer gives for an unwired result node; it counts as nothing to check, not
  // as a syntax error.
  if (expr.text.empty() || expr.text == "(empty)") return {"", "#aaa"};
  try {
    filters::_parse(filters::_tokenize(expr.text));
    return {"\u2714 Valid", "#3fb950"};
  } catch (const std::exception& e) {
    return {"\u26a0 " + std::string(e.what()), error_colour};
  }
}

ExprStatus typed_expr_status(std::string_view text) {
  // The length is tested before the text is copied or parsed.
  if (text.size() > kMaxExprText) return expr_status({"", filters::too_long_message()});
  return expr_status({std::string(text), ""});
}

// Missing settings fall back to defaults: no type means File Type, no operator means "min". An
// inverted Size with "max" and 1024 gives "NOT Size ≤ 1024 B", and an empty record gives ".?".
std::string _fd_short(const FilterNodeData& data) {
  const Json empty = Json::object();
  const Json& d = data.is_object() ? data : empty;
  std::string out;
  if (const Json* nt = member(d, "not"); nt && truthy(*nt)) out = "NOT ";
  const Json* ft = member(d, "filter_type");
  const std::string type = !ft ? "File Type" : ft->is_string() ? ft->get<std::string>() : std::string();
  if (type == "Size") {
    const Json* op = member(d, "op");
    const bool at_least = !op || *op == "min";
    out += "Size ";
    out += at_least ? "\u2265" : "\u2264";
    out += " " + plain(d, "val", "0") + " B";
  } else if (type == "Date Range") {
    out += plain(d, "start", "") + " \u2192 " + plain(d, "end", "");
  } else if (type == "Regex") {
    out += "Regex /" + plain(d, "pattern", "?") + "/";
  } else {
    out += "." + plain(d, "ext", "?");
  }
  return out;
}

}  // namespace diagram
