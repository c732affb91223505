#pragma once
// Parts of a large work session for the benchmarks that save or compare one.

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_util.h"
#include "changes/change_rule.h"
#include "history/undo_manager.h"
#include "items/item_record.h"

namespace bench_util {

// Twenty rules of every type, each with its type's first mode.
inline std::vector<changes::ChangeRule> twenty_rules() {
  std::vector<changes::ChangeRule> rules;
  for (int i = 0; i < 20; ++i) {
    changes::ChangeRule r;
    r.type = std::string(changes::kChangeTypes[i % 6]);
    r.mode = changes::modes_for_type(r.type).front();
    r.text = "text " + std::to_string(i);
    r.start = i;
    r.end = i + 3;
    r.ext = "jpg";
    rules.push_back(r);
  }
  return rules;
}

// A diagram of 25 filters joined by 24 gates into one result: 50 nodes.
inline nlohmann::ordered_json fifty_node_diagram() {
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array(), conns = nlohmann::ordered_json::array();
  const auto node = [&](const std::string& type, const std::string& label, nlohmann::ordered_json data, int x, int y) {
    nlohmann::ordered_json n = nlohmann::ordered_json::object();
    n["id"] = "n" + std::to_string(nodes.size() + 1);
    n["type"] = type;
    n["x"] = x;
    n["y"] = y;
    n["w"] = 192;
    n["h"] = 98;
    n["label"] = label;
    n["in_count"] = type == "filter" ? 0 : 2;
    n["data"] = std::move(data);
    n["items"] = nlohmann::ordered_json::array();
    nodes.push_back(std::move(n));
    return nodes.back()["id"].get<std::string>();
  };
  const auto wire = [&](const std::string& src, const std::string& dst, int port) {
    nlohmann::ordered_json c = nlohmann::ordered_json::object();
    c["id"] = "c" + std::to_string(conns.size() + 1);
    c["src"] = src;
    c["src_p"] = 0;
    c["dst"] = dst;
    c["dst_p"] = port;
    c["item"] = nullptr;
    conns.push_back(std::move(c));
  };
  std::string acc = node("filter", "f0", {{"filter_type", "File Type"}, {"ext", "jpg"}, {"not", false}}, 80, 40);
  for (int i = 1; i < 25; ++i) {
    const std::string f = node("filter", "f" + std::to_string(i),
                               {{"filter_type", "Regex"}, {"pattern", "^Foto " + std::to_string(i)}, {"not", false}},
                               80, 40 + 120 * i);
    const std::string gate = node(i % 2 ? "and" : "or", i % 2 ? "[&] AND" : "[|] OR", nlohmann::ordered_json::object(), 340 + 40 * i,
                                  60 + 120 * i);
    wire(acc, gate, 0);
    wire(f, gate, 1);
    acc = gate;
  }
  wire(acc, node("result", "[>] RESULT", nlohmann::ordered_json::object(), 1400, 1500), 0);
  nlohmann::ordered_json d = nlohmann::ordered_json::object();
  d["version"] = 1;
  d["nodes"] = std::move(nodes);
  d["conns"] = std::move(conns);
  return d;
}

// A large work session over real files: `folders` x `per_folder` files under
// `base` as items (mode "rename"), each the target of one rename, the
// renames of a folder as one batch; twenty rules; the fifty-node diagram.
struct LargeSession {
  std::vector<items::SelectedItem> items;
  history::UndoManager um;
  std::vector<changes::ChangeRule> rules;
  nlohmann::ordered_json filters;
};
inline LargeSession make_large_session(const std::string& base, int folders, int per_folder) {
  make_tree(base, folders, per_folder, "Foto %03d \xc3\xa4.jpg");
  LargeSession s;
  for (int d = 0; d < folders; ++d) {
    const std::string dir = base + "/" + numbered("d%04d", d);
    std::vector<history::RenameOperation> ops;
    for (int f = 0; f < per_folder; ++f) {
      s.items.push_back({dir + "/" + numbered("Foto %03d \xc3\xa4.jpg", f), false, "rename"});
      ops.emplace_back(dir + "/" + numbered("IMG_%03d.JPG", f), s.items.back().path);
    }
    s.um.push(history::RenameBatchOperation(std::move(ops)));
  }
  s.rules = twenty_rules();
  s.filters = nlohmann::ordered_json::object();
  s.filters["scope"] = "only files";
  s.filters["editor_expr"] = "f0 AND f1 OR f2";
  s.filters["diagram"] = fifty_node_diagram();
  return s;
}

}  // namespace bench_util
