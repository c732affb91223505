/*
 * Turns the connections into index lists, gives each node a column by its longest wire path,
 * orders the nodes within the columns and writes the resulting x and y into the records. The entry
 * point at the bottom runs the helpers in that order: cycle-closing wires must be known before
 * columns are counted, and columns must be filled before the crossing passes start. Nodes are
 * handled by their index in the node map, so the map must not gain or lose entries meanwhile. The
 * passes share one position table, which holds -1 for every node between calls.
 */
#include "diagram/layout.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace diagram {
namespace {

constexpr int kIterations = 7;
constexpr double kNoNeighbour = 10000;
constexpr long long kXStart = 70, kXGap = 250, kYGap = 124, kCentre = 92;

// A missing, non-text or unknown type ranks 9, after the known kinds.
int type_rank(const Json& node) {
  const Json* t = member(node, "type");
  if (!t || !t->is_string()) return 9;
  static const std::map<std::string, int, std::less<>> kRank{
      {"filter", 0}, {"not", 1}, {"and", 2}, {"or", 3}, {"result", 4}};
  const auto it = kRank.find(t->get_ref<const std::string&>());
  return it == kRank.end() ? 9 : it->second;
}

// A label that is not text sorts by its JSON form, so a damaged record still gets a definite
// place.
std::string sort_label(const std::string& id, const Json& node) {
  const Json* l = member(node, "label");
  if (!l) return id;
  return l->is_string() ? l->get<std::string>() : l->dump();
}

using Adjacency = std::vector<std::vector<size_t>>;

// Marks the wires that close a cycle: walking depth first from the start
// nodes, in order, a wire into a node that is still on the walk's path.
std::vector<std::vector<char>> back_edges(const Adjacency& out, const std::vector<size_t>& sources,
                                          std::vector<char>& reached) {
  std::vector<std::vector<char>> back(out.size());
  for (size_t u = 0; u < out.size(); ++u) back[u].assign(out[u].size(), 0);
  std::vector<char> state(out.size(), 0);  // 0 not yet, 1 on the path, 2 done
  std::vector<std::pair<size_t, size_t>> stack;  // node, next wire
  for (size_t s : sources) {
    if (state[s]) continue;
    state[s] = 1;
    stack.emplace_back(s, 0);
    while (!stack.empty()) {
      auto& [u, k] = stack.back();
      if (k < out[u].size()) {
        // k is advanced in the stack entry before any push, because a push may move the stack's
        // storage and leave u and k dangling. The walk resumes at the next wire once this node is
        // on top again.
        const size_t wire = k++;
        const size_t v = out[u][wire];
        // In A to B to C to B, the wire from C to B is marked. A wire into a finished node (state
        // 2) merely joins another branch and still counts towards the columns.
        if (state[v] == 1) {
          back[u][wire] = 1;
        } else if (state[v] == 0) {
          state[v] = 1;
          stack.emplace_back(v, 0);
        }
      } else {
        state[u] = 2;
        stack.pop_back();
      }
    }
  }
  for (size_t v = 0; v < out.size(); ++v) reached[v] = state[v] != 0;
  return back;
}

// The number of wires on the longest path from a start node, over the
// wires that close no cycle; 0 for nodes the start nodes do not reach.
std::vector<long long> columns(const Adjacency& out, const std::vector<size_t>& sources) {
  const size_t n = out.size();
  std::vector<char> reached(n, 0);
  const auto back = back_edges(out, sources, reached);
  // Wires out of unreached nodes are left out: such a node is not queued, so its wire would hold
  // the target's count above zero for good.
  std::vector<size_t> indegree(n, 0);
  for (size_t u = 0; u < n; ++u)
    if (reached[u])
      for (size_t k = 0; k < out[u].size(); ++k)
        if (!back[u][k]) ++indegree[out[u][k]];
  std::vector<long long> dist(n, 0);
  std::vector<size_t> queue;
  for (size_t s : sources)
    if (reached[s] && indegree[s] == 0) queue.push_back(s);
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t u = queue[head];
    for (size_t k = 0; k < out[u].size(); ++k) {
      if (back[u][k]) continue;
      const size_t v = out[u][k];
      // A node is queued when its last counted wire is used up, so its distance is final by the
      // time it is read. With A to C and A to B to C, C gets 1 from A and then 2 from B.
      dist[v] = std::max(dist[v], dist[u] + 1);
      if (--indegree[v] == 0) queue.push_back(v);
    }
  }
  return dist;
}

// One pass of crossing reduction: each column after the first, in `order`,
// sorted by the mean position of its neighbours (`adj`) in the column just
// before; a node without such a neighbour scores 10000 plus its index.
void reorder(std::vector<std::vector<size_t>*>& order, const Adjacency& adj, std::vector<long long>& pos) {
  std::vector<std::tuple<double, size_t, size_t>> scored;
  const std::vector<size_t>* prev = nullptr;
  for (std::vector<size_t>* col : order) {
    if (prev) {
      scored.clear();
      for (size_t i = 0; i < col->size(); ++i) {
        const size_t id = (*col)[i];
        double sum = 0;
        size_t count = 0;
        // Positions are -1 outside the previous column, so a wire that spans several columns has
        // no pull here. Parallel wires each count in the mean.
        for (size_t nb : adj[id])
          if (pos[nb] >= 0) {
            sum += static_cast<double>(pos[nb]);
            ++count;
          }
        scored.emplace_back(count ? sum / static_cast<double>(count) : kNoNeighbour + static_cast<double>(i), i,
                            id);
      }
      // The index breaks equal scores, so tied nodes keep their present order.
      std::sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
      });
      for (size_t i = 0; i < scored.size(); ++i) (*col)[i] = std::get<2>(scored[i]);
      for (size_t id : *prev) pos[id] = -1;
    }
    for (size_t i = 0; i < col->size(); ++i) pos[(*col)[i]] = static_cast<long long>(i);
    prev = col;
  }
  if (prev)
    for (size_t id : *prev) pos[id] = -1;
}

}  // namespace

void _prettify_layout(NodeMap& nodes, const ConnList& conns) {
  const size_t n = nodes.size();
  if (n == 0) return;

  Adjacency incoming(n), outgoing(n);
  for (const Json& c : conns) {
    const auto sk = key_field(c, "src");
    const auto dk = key_field(c, "dst");
    const auto si = sk ? nodes.index_of(*sk) : std::nullopt;
    const auto di = dk ? nodes.index_of(*dk) : std::nullopt;
    if (!si || !di) continue;
    outgoing[*si].push_back(*di);
    incoming[*di].push_back(*si);
  }

  std::vector<size_t> sources;
  for (size_t i = 0; i < n; ++i)
    if (incoming[i].empty()) sources.push_back(i);
  // Each node has an incoming wire here, so there is a cycle somewhere; the first node serves as
  // the start.
  if (sources.empty()) sources.push_back(0);

  const std::vector<long long> dist = columns(outgoing, sources);
  std::map<long long, std::vector<size_t>> cols;
  for (size_t i = 0; i < n; ++i) cols[dist[i]].push_back(i);

  for (auto& [k, col] : cols) {
    std::vector<std::tuple<int, std::string, size_t>> keyed;
    keyed.reserve(col.size());
    for (size_t i : col) keyed.emplace_back(type_rank(nodes.at(i).second), sort_label(nodes.at(i).first, nodes.at(i).second), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (size_t i = 0; i < col.size(); ++i) col[i] = std::get<2>(keyed[i]);
  }

  // Both lists point at the same columns in the map, so each pass continues from the order the
  // previous one left.
  std::vector<std::vector<size_t>*> ascending, descending;
  for (auto& [k, col] : cols) ascending.push_back(&col);
  descending.assign(ascending.rbegin(), ascending.rend());
  std::vector<long long> pos(n, -1);
  for (int it = 0; it < kIterations; ++it) {
    reorder(ascending, incoming, pos);
    reorder(descending, outgoing, pos);
  }

  for (const auto& [k, col] : cols) {
    // Three nodes span 248, so y0 is -32 and the top-left corners land at -32, 92 and 216.
    const long long h_total = std::max<long long>(static_cast<long long>(col.size()) - 1, 0) * kYGap;
    const long long y0 = kCentre - h_total / 2;
    for (size_t i = 0; i < col.size(); ++i) {
      Json& node = nodes.at(col[i]).second;
      // A record that is not an object keeps its slot in the column but gets no position.
      if (!node.is_object()) continue;
      node["x"] = kXStart + kXGap * k;
      node["y"] = y0 + kYGap * static_cast<long long>(i);
    }
  }
}

}  // namespace diagram
