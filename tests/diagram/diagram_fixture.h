#pragma once
// Building small diagrams for tests: node and wire records as the editor
// writes them, and a model holding them.

#include <initializer_list>
#include <string>

#include "diagram/model.h"

namespace diagram_test {

using diagram::Json;

// A node record of `type` with the kind's size and inputs; a filter gets
// `label` (default: its id) and `data`, a gate its title.
inline Json node(const std::string& id, const std::string& type, const std::string& label = {},
                 Json data = Json::object(), double x = 0, double y = 0) {
  const diagram::NodeKind* k = diagram::find_kind(type);
  Json n = Json::object();
  n["id"] = id;
  n["type"] = type;
  n["x"] = x;
  n["y"] = y;
  n["w"] = k ? k->w : 100;
  n["h"] = k ? k->h : 50;
  n["label"] = type == "filter" ? (label.empty() ? id : label) : std::string(k ? k->title : "?");
  n["in_count"] = k ? k->in_count : 0;
  n["data"] = std::move(data);
  return n;
}

inline Json wire(const std::string& id, const std::string& src, const std::string& dst, int port = 0) {
  return Json{{"id", id}, {"src", src}, {"src_p", 0}, {"dst", dst}, {"dst_p", port}};
}

inline diagram::DiagramModel model(std::initializer_list<Json> nodes, std::initializer_list<Json> conns = {}) {
  diagram::DiagramModel m;
  for (const Json& n : nodes) m.nodes.put(n["id"].get<std::string>(), n);
  for (const Json& c : conns) m.conns.push_back(c);
  return m;
}

// The diagram record of nodes and wires.
inline Json state(std::initializer_list<Json> nodes, std::initializer_list<Json> conns = {}) {
  Json out = Json::object();
  out["version"] = 1;
  out["nodes"] = Json::array();
  for (const Json& n : nodes) out["nodes"].push_back(n);
  out["conns"] = Json::array();
  for (const Json& c : conns) out["conns"].push_back(c);
  return out;
}

}  // namespace diagram_test
