/*
 * Shows a list of rename rules as a column of editable rows, with a line below that previews what
 * the rules do to a sample name. The rule list is the only source: buttons and rows change it, its
 * changed signal comes back to follow, and follow alone adds, drops, moves or refills rows. That
 * keeps the row at each position matched to the rule at the same position, which the index lookups
 * rely on. Callbacks given to widgets, rows and the signal test a guard first, so they do nothing
 * once the panel's life has ended.
 */
#include "changes/change_builder.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "changes/diff.h"
#include "changes/metadata.h"
#include "changes/rule_list.h"
#include "platform/text.h"
#include "ui/dialogs.h"
#include "ui/recolour.h"
#include "ui/scroll.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace changes {
namespace {

using tk::Obj;

using ui::str;

// It has no extension, so the preview starts with the whole text as the stem and an empty ext.
const char* const kSample = "File_name";
const char* const kChangeColour = "#f39c12";
constexpr int kListHeight = 150;

ui::FileType change_json() { return {"Change JSON", {"*.change.json"}}; }

}  // namespace

ChangeBuilder::ChangeBuilder(tk::Interp& in, const std::string& parent, RuleList& rules, ui::PanelHost& host)
    : in_(&in), rules_(rules), host_(host) {
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  frame = tk::Widget(in, in.new_path(parent, "builder"));
  in.call({"labelframe", frame.path(), "-text", tk::shown("Changes"), "-bg", str(c.builder_bg),
           "-fg", str(c.fg), "-font", in.font("Segoe UI", 9, "bold")});
  frame.pack({"-fill", "both", "-expand", 1, "-padx", 5, "-pady", 5});

  // Turns a method into a button command. The guard is tested before the object is touched,
  // because Tk can still hold the command after the panel is gone.
  auto run = [g, this](void (ChangeBuilder::*fn)()) {
    return [g, this, fn] {
      if (g) (this->*fn)();
    };
  };
  const std::string bar = in.new_path(frame.path(), "bar");
  in.call({"frame", bar, "-bg", str(c.builder_bg)});
  in.call({"pack", bar, "-fill", "x", "-pady", 2});
  ui::mk_btn(in, bar, "Add Change", run(&ChangeBuilder::add_change)).pack({"-side", "left"});
  ui::mk_btn(in, bar, "Save JSON", run(&ChangeBuilder::save_json)).pack({"-side", "left"});
  ui::mk_btn(in, bar, "Load JSON", run(&ChangeBuilder::load_file)).pack({"-side", "left"});

  preview_txt = tk::Widget(in, frame.path() + ".preview");
  // One character asked for: the line is as wide as the panel (fill x), and
  // does not make the panel ask for the width of 80 characters.
  in.call({"text", preview_txt.path(), "-height", 1, "-width", 1, "-bg", str(c.builder_bg), "-bd", 0,
           "-highlightthickness", 0, "-font", in.font("Segoe UI", 10, "bold"), "-wrap", "none",
           "-pady", 2});
  // Packed before the list although it sits below it: the packer hands out space in packing order,
  // so a short panel shrinks the list and not this line.
  preview_txt.pack({"-side", "bottom", "-fill", "x", "-padx", 10, "-pady", 6});
  preview_txt.call({"tag", "configure", "base", "-foreground", str(c.tree_fg)});
  preview_txt.call({"tag", "configure", "change", "-foreground", kChangeColour});
  preview_txt.configure({"-state", "disabled"});

  ui::ScrolledCanvas sc = ui::make_scrolled_canvas(in, frame.path(), str(c.filter_bg));
  sc.outer.pack({"-side", "top", "-fill", "both", "-expand", 1});
  canvas = sc.canvas;
  sf = sc.sf;
  // The list scrolls: it asks for the height of a few rows only, which leaves
  // the filters tab above it the height of its quick preview.
  canvas.configure({"-height", kListHeight});
  // A narrower or wider list may change which rows fit on one line.
  in.bind(
      canvas.path(), "<Configure>",
      [g, this] {
        if (g)
          for (const auto& row : changes) row->fit_to_list();
      },
      /*add=*/true);

  // The rows follow the list from now on, whoever changes it.
  rules_.changed.connect(g, [g, this](const RuleList::Change& change) {
    if (g) follow(change);
  });
  // Rules that were in the list before the connection bring no signal of their own, so their rows
  // are made by a direct call.
  if (!rules_.empty()) follow(RuleList::Change{});
  host.add_theme_refresher(frame.path(), [g, this] {
    if (g) refresh_theme();
  });
}

// Ends the guards first, so that nothing run during the teardown reaches this object. Rows are
// shared and can outlive the panel, so each one loses its callbacks and its pointer back here.
ChangeBuilder::~ChangeBuilder() {
  life_.end();
  for (const auto& row : changes) {
    row->remove_cb = nullptr;
    row->on_update = nullptr;
    row->on_edit = nullptr;
    row->builder = nullptr;
  }
  if (frame && in_->exists(frame.path())) in_->try_call({"destroy", frame.path()});
}

// ------------------------------------------------------------------ the rows

std::optional<size_t> ChangeBuilder::index_of(const ChangeRow& row) const {
  for (size_t i = 0; i < changes.size(); ++i)
    if (changes[i].get() == &row) return i;
  return std::nullopt;
}

// Builds the row for the rule already at this index, so the list must have changed first. The
// holder is packed last, and any other position needs a repack: inserting at 1 among three rows
// gives 2 < 4 and repacks, while appending at 3 gives 4 < 4 and does not.
void ChangeBuilder::make_row(size_t index) {
  tk::Interp& in = *in_;
  const tk::Guard g = life_.guard();
  const std::string holder = in.new_path(sf.path(), "holder");
  in.call({"frame", holder, "-bg", str(ui::C().builder_bg)});
  in.call({"pack", holder, "-anchor", "w", "-pady", 2});

  // Edits go into the list as they happen; a finished gesture announces them.
  auto row = ChangeRow::create(
      in, holder,
      [g, this](ChangeRow& r) {
        if (g) _remove(r);
      },
      {}, this, rules_.at(index),
      [g, this](ChangeRow& r, const ChangeRule& rule) {
        if (!g) return;
        // The position is looked up at each edit, since rows move after this callback is made.
        if (const auto i = index_of(r)) rules_.write(*i, rule);
      });
  // The callback below holds a plain pointer: a shared one stored inside the row itself would keep
  // the row alive for good.
  ChangeRow* raw = row.get();
  row->on_update = [g, this, raw] {
    // A row that is refilled by follow may report an update; announcing that would lead straight
    // back into follow.
    if (!g || following_) return;
    if (const auto i = index_of(*raw)) rules_.announce_edit(*i);
  };
  row->frame.pack({"-side", "left", "-anchor", "w"});
  changes.insert(changes.begin() + static_cast<std::ptrdiff_t>(index), row);
  if (index + 1 < changes.size()) _repack_rows();
}

void ChangeBuilder::drop_row(ChangeRow& row) {
  row.remove_cb = nullptr;
  row.on_update = nullptr;
  row.on_edit = nullptr;
  row.builder = nullptr;
  if (in_->exists(row.master)) in_->call({"destroy", row.master});
}

void ChangeBuilder::clear_rows() {
  // The rows leave the member before any widget is destroyed, so a callback run meanwhile finds an
  // empty list and not half-dropped rows.
  auto old = std::move(changes);
  changes.clear();
  for (const auto& r : old) drop_row(*r);
}

// Brings the rows in line with one change that the list has already made. The indexes refer to the
// rows as they stood before it, so each signal must be handled once and in order; at() throws if
// the two have drifted apart. The preview and the photo warning come last, when rows and rules
// match again.
void ChangeBuilder::follow(const RuleList::Change& change) {
  using Kind = RuleList::Change::Kind;
  following_ = true;
  try {
    switch (change.kind) {
      case Kind::reset:
        clear_rows();
        for (size_t i = 0; i < rules_.size(); ++i) make_row(i);
        break;
      case Kind::inserted:
        make_row(change.index);
        break;
      case Kind::removed: {
        // This copy keeps the row alive after the erase, for drop_row to work on.
        const std::shared_ptr<ChangeRow> row = changes.at(change.index);
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(change.index));
        drop_row(*row);
        break;
      }
      case Kind::moved: {
        std::shared_ptr<ChangeRow> row = changes.at(change.index);
        changes.erase(changes.begin() + static_cast<std::ptrdiff_t>(change.index));
        // The target counts positions after the erase: moving 0 to 2 in A B C leaves B C, then
        // gives B C A.
        changes.insert(changes.begin() + static_cast<std::ptrdiff_t>(change.to), std::move(row));
        _repack_rows();
        break;
      }
      case Kind::edited:
        changes.at(change.index)->set_rule(rules_.at(change.index));
        break;
    }
  } catch (...) {
    // Left set, the flag would silence the edits of all rows from then on.
    following_ = false;
    throw;
  }
  following_ = false;
  _refresh_rename_preview();
  warn_if_photos_unreadable();
}

// Warns once while some rule reads photo data, not at each change. The flag is cleared when the
// last such rule goes, so adding one later warns again.
void ChangeBuilder::warn_if_photos_unreadable() {
  const auto& rules = rules_.rules();
  const bool reads_photos = std::any_of(rules.begin(), rules.end(), [](const ChangeRule& r) {
    return r.type == "Add Metadata" && (r.metadata == "EXIF Date Taken" || r.metadata == "Location");
  });
  if (!reads_photos) {
    photo_warning_shown_ = false;
    return;
  }
  if (photo_warning_shown_) return;
  const std::string problem = photo_reader_problem();
  if (problem.empty()) return;
  host_.set_status("⚠ Photo metadata cannot be read: " + problem);
  photo_warning_shown_ = true;
}

void ChangeBuilder::add_change() {
  // A new rule is usually another of the same kind: take the type and mode.
  ChangeRule rule;
  if (!rules_.empty()) {
    const ChangeRule& last = rules_.rules().back();
    rule.type = last.type;
    const std::vector<std::string> modes = modes_for_type(rule.type);
    // The last rule's mode is kept only if its type offers it, else the first one is taken;
    // front() needs modes_for_type to give at least one.
    rule.mode = std::find(modes.begin(), modes.end(), last.mode) != modes.end() ? last.mode : modes.front();
  }
  // No row is made here: the signal from the insert does it through follow.
  rules_.insert(rules_.size(), std::move(rule));
}

void ChangeBuilder::_remove(ChangeRow& row) {
  if (const auto i = index_of(row)) {
    rules_.remove(*i);
    return;
  }
  // A row the list does not know: its holder goes all the same.
  if (in_->exists(row.master)) in_->call({"destroy", row.master});
  _refresh_rename_preview();
}

void ChangeBuilder::move_row_up(ChangeRow& row) {
  const auto i = index_of(row);
  // The test for 0 also keeps the unsigned subtraction below from wrapping round.
  if (!i || *i == 0) return;
  rules_.move(*i, *i - 1);
}

void ChangeBuilder::move_row_down(ChangeRow& row) {
  const auto i = index_of(row);
  if (!i || *i + 1 >= changes.size()) return;
  rules_.move(*i, *i + 1);
}

void ChangeBuilder::_repack_rows() {
  // All holders are forgotten first because packing one that is already packed leaves it at its
  // old place in the order.
  for (const auto& r : changes) in_->call({"pack", "forget", r->master});
  for (const auto& r : changes) in_->call({"pack", r->master, "-anchor", "w", "-pady", 2});
}

// ------------------------------------------------------------------ rules

std::string ChangeBuilder::apply_all(std::string_view name, std::string_view ext,
                                     const std::string& path) const {
  return rules_.apply_all(name, ext, path);
}

nlohmann::ordered_json ChangeBuilder::to_dict() const { return rules_.to_dict(); }

void ChangeBuilder::from_dict(const nlohmann::ordered_json& data) { rules_.from_dict(data); }

void ChangeBuilder::set_rules(const std::vector<ChangeRule>& list) { rules_.assign(list); }

// ------------------------------------------------------------------ documents

void ChangeBuilder::save_json() {
  ui::FileRequest request;
  request.default_extension = ".change.json";
  request.types = {change_json(), {"All", {"*.*"}}};
  const std::string path = ui::dialogs().save_file(request);
  if (path.empty()) return;
  try {
    save_document(path, rules_.rules());
  } catch (const std::exception& e) {
    ui::dialogs().show_error("Save Error", e.what());
  }
}

void ChangeBuilder::load_file() {
  ui::FileRequest request;
  request.types = {change_json()};
  const std::string path = ui::dialogs().open_file(request);
  if (path.empty()) return;
  std::vector<ChangeRule> loaded;
  try {
    loaded = load_document(path);
  } catch (const std::exception& e) {
    // The rules on screen stay as they are.
    ui::dialogs().show_error("Load Error", e.what());
    return;
  }
  // Reached only with a fully read document, and outside the try, so a failure while the rows are
  // rebuilt is not reported as a load error.
  rules_.assign(std::move(loaded));
}

// ------------------------------------------------------------------ look

void ChangeBuilder::refresh_theme() {
  const ui::ColourTable& c = ui::C();
  frame.configure({"-bg", str(c.builder_bg), "-fg", str(c.fg)});
  ui::update_theme_recursive(*in_, frame.path());
  // The walk gives the rule list the panel's colours; it has its own.
  const std::string outer = in_->call({"winfo", "parent", canvas.path()}).str();
  in_->call({outer, "configure", "-bg", str(c.filter_bg)});
  canvas.configure({"-bg", str(c.filter_bg), "-highlightbackground", str(c.filter_bg)});
  sf.configure({"-bg", str(c.filter_bg)});
  // After the walk, so that the rows' own colours are the ones that stay.
  for (const auto& row : changes) row->refresh_theme();
  preview_txt.configure({"-bg", str(c.builder_bg)});
  preview_txt.call({"tag", "configure", "base", "-foreground", str(c.tree_fg)});
  _refresh_rename_preview();
}

void ChangeBuilder::_refresh_rename_preview() {
  const tk::Widget& t = preview_txt;
  // A disabled text widget ignores inserts and deletes from the program too, so it is opened for
  // the update and closed again on both ways out.
  t.configure({"-state", "normal"});
  t.call({"delete", "1.0", "end"});
  if (rules_.empty()) {
    t.configure({"-state", "disabled"});
    return;
  }
  std::string stem = kSample, ext;
  for (const ChangeRule& rule : rules_.rules()) {
    // Each rule works on the result of the one before, split afresh so that a changed extension is
    // seen as such. The path is empty, as the sample is no real file.
    const std::string full = apply(rule, stem, ext, "");
    const platform::NameParts parts = platform::split_name(full);
    ext = std::string(parts.ext);
    stem = std::string(parts.stem);
  }
  const std::string renamed = stem + ext;

  t.call({"insert", "end", "Rename preview: ", "base"});
  // The opcodes count characters, not bytes, so the pieces are cut from UTF-32 text. If the result
  // is "My_File_name", the insert 0 to 3 shows "My_" in the change colour and the equal part 3 to
  // 12 shows "File_name" in the base colour.
  const std::u32string b = utf8_to_u32(renamed);
  for (const Opcode& op : diff_opcodes_utf8(kSample, renamed)) {
    if (op.tag == Opcode::del) continue;  // removed characters leave no mark
    const std::string piece = u32_to_utf8(std::u32string_view(b).substr(op.j1, op.j2 - op.j1));
    t.call({"insert", "end", tk::shown(piece), op.tag == Opcode::equal ? "base" : "change"});
  }
  t.configure({"-state", "disabled"});
}

}  // namespace changes
