#pragma once
// The editor's own undo history: whole-diagram snapshots after each recorded
// change, at most 85, and a pointer to the one that matches the graph.
//
// A snapshot holds the nodes, the wires, the selection and the id counters,
// nothing else (no zoom, no scroll position, no gesture). Snapshots never
// change once taken: each record is kept packed (CBOR, which keeps key order
// and number kinds), and a record that a change left alone is shared with the
// snapshot before, so 85 steps of a large diagram cost little more than one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diagram/model.h"

namespace diagram {

// One record of a snapshot, packed.
using PackedRecord = std::shared_ptr<const std::vector<std::uint8_t>>;
PackedRecord pack_record(const Json& rec);
Json unpack_record(const PackedRecord& rec);

struct DiagramSnapshot {
  std::vector<std::pair<std::string, PackedRecord>> nodes;  // in node order
  std::vector<PackedRecord> conns;
  std::optional<std::string> sel;
  std::set<std::string> sel_set;
  long long nid = 0, cid = 0;
};

// Whether a diagram key (undo, redo, Delete) may act while the widget of Tk
// class `focus_class` holds the keyboard focus (nullopt: none does): not in
// "Text", "Entry", "TEntry" or "TCombobox", whose own editing keeps the keys.
bool _focus_allows_diagram_undo(std::optional<std::string_view> focus_class);

class DiagramHistory {
 public:
  static constexpr size_t kLimit = 85;
  // The Tk class of the widget with the keyboard focus, or nullopt.
  using FocusProbe = std::function<std::optional<std::string>()>;

  explicit DiagramHistory(FocusProbe focus = {}) : focus_(std::move(focus)) {}

  // A snapshot of the model now; shares the records that equal those of the
  // current entry.
  DiagramSnapshot _snapshot(const DiagramModel& m) const;
  // Records the model as a new step after the current one: the redo tail
  // goes, and the oldest steps beyond kLimit. A graph equal to the current
  // step's (nodes and wires; the selection aside) is no step: false.
  bool _hist_after_change(const DiagramModel& m);
  // Whether the model's graph is the current step's.
  bool matches_current(const DiagramModel& m) const;
  // Merely showing a node may write into its record (defaults the panel
  // shows); that is no edit. When the current step holds `before` for node
  // `nid`, it is made to hold `after` instead.
  void absorb(const std::string& nid, const Json& before, const Json& after);
  // A new history holding the model only.
  void _hist_reset(const DiagramModel& m);
  // Makes `snap` the model's graph: copies of its records (every node with
  // "items" [], every wire with "item" null), its selection and counters; a
  // wire being drawn, a drag and a pan are abandoned.
  static void _hist_apply(const DiagramSnapshot& snap, DiagramModel& m);

  // One step back or forward; false when there is none. Before a step back,
  // a graph that differs from the current step is recorded as a step of its
  // own (so undo first takes back those edits, and redo brings them again).
  bool undo(DiagramModel& m);
  bool redo(DiagramModel& m);

  // The window's undo and redo keys: `ignored` while a text field has the
  // focus (the key is left to it), else the key is consumed and `applied`
  // says whether a step was taken.
  enum class Key { ignored, nothing, applied };
  Key on_undo_key(DiagramModel& m);
  Key on_redo_key(DiagramModel& m);
  bool focus_allows() const;

  size_t size() const { return hist_.size(); }
  size_t ptr() const { return ptr_; }
  const DiagramSnapshot& at(size_t i) const { return hist_.at(i); }

 private:
  FocusProbe focus_;
  std::vector<DiagramSnapshot> hist_;
  size_t ptr_ = 0;
};

}  // namespace diagram
