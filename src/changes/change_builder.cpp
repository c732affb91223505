#include "changes/change_builder.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/brisquel_app.h"
#include "changes/diff.h"
#include "changes/rule_list.h"
#include "ui/dialogs.h"
#include "ui/recolour.h"
#include "ui/scroll.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace changes {
namespace {

using tk::Obj;

std::string sv(std::string_view s) { return std::string(s); }

const char* const kSample = "File_name";
const char* const kChangeColour = "#f39c12";

ui::FileType change_json() { return {"Change JSON", {"*.change.json"}}; }

}  // namespace

ChangeBuilder::ChangeBuilder(tk::Interp& in, const std::string& parent)
    : in_(&in), self_(std::make_shared<ChangeBuilder*>(this)) {
  const ui::ColourTable& c = ui::C();
  frame = tk::Widget(in, in.new_path(parent, "builder"));
  in.call({"labelframe", frame.path(), "-text", tk::shown("Changes"), "-bg", sv(c.builder_bg),
           "-fg", sv(c.fg), "-font", in.font("Segoe UI", 9, "bold")});
  frame.pack({"-fill", "both", "-expand", 1, "-padx", 5, "-pady", 5});

  auto self = self_;
  auto run = [self](void (ChangeBuilder::*fn)()) {
    return [self, fn] {
      if (*self) ((**self).*fn)();
    };
  };
  const std::string bar = in.new_path(frame.path(), "bar");
  in.call({"frame", bar, "-bg", sv(c.builder_bg)});
  in.call({"pack", bar, "-fill", "x", "-pady", 2});
  ui::mk_btn(in, bar, "Add Change", run(&ChangeBuilder::add_change)).pack({"-side", "left"});
  ui::mk_btn(in, bar, "Save JSON", run(&ChangeBuilder::save_json)).pack({"-side", "left"});
  ui::mk_btn(in, bar, "Load JSON", run(&ChangeBuilder::load_file)).pack({"-side", "left"});

  preview_txt = tk::Widget(in, frame.path() + ".preview");
  // One character asked for: the line is as wide as the panel (fill x), and
  // does not make the panel ask for the width of 80 characters.
  in.call({"text", preview_txt.path(), "-height", 1, "-width", 1, "-bg", sv(c.builder_bg), "-bd", 0,
           "-highlightthickness", 0, "-font", in.font("Segoe UI", 10, "bold"), "-wrap", "none",
           "-pady", 2});
  preview_txt.pack({"-side", "bottom", "-fill", "x", "-padx", 10, "-pady", 6});
  preview_txt.call({"tag", "configure", "base", "-foreground", sv(c.tree_fg)});
  preview_txt.call({"tag", "configure", "change", "-foreground", kChangeColour});
  preview_txt.configure({"-state", "disabled"});

  ui::ScrolledCanvas sc = ui::make_scrolled_canvas(in, frame.path(), sv(c.filter_bg));
  sc.outer.pack({"-side", "top", "-fill", "both", "-expand", 1});
  canvas = sc.canvas;
  sf = sc.sf;
  // A narrower or wider list may change which rows fit on one line.
  in.bind(
      canvas.path(), "<Configure>",
      [self] {
        if (*self)
          for (const auto& row : (*self)->changes) row->fit_to_list();
      },
      /*add=*/true);
}

ChangeBuilder::~ChangeBuilder() {
  *self_ = nullptr;
  for (const auto& row : changes) {
    row->remove_cb = nullptr;
    row->on_update = nullptr;
    row->builder = nullptr;
  }
}

// ------------------------------------------------------------------ the list

void ChangeBuilder::add_change() {
  tk::Interp& in = *in_;
  const std::string holder = in.new_path(sf.path(), "holder");
  in.call({"frame", holder, "-bg", sv(ui::C().builder_bg)});
  in.call({"pack", holder, "-anchor", "w", "-pady", 2});

  auto self = self_;
  auto row = ChangeRow::create(
      in, holder,
      [self](ChangeRow& r) {
        if (*self) (*self)->_remove(r);
      },
      [self] {
        if (*self) (*self)->_refresh_rename_preview();
      },
      this);
  row->frame.pack({"-side", "left", "-anchor", "w"});

  if (!changes.empty()) {
    // A new rule is usually another of the same kind: take the type and mode.
    try {
      const ChangeRow& last = *changes.back();
      const std::string t = last.type.call({"get"}).str();
      const std::string m = last.mode.call({"get"}).str();
      row->type.call({"set", t});
      row->_on_type_selected();
      const std::vector<std::string> offered = row->mode.cget("-values").strings();
      if (std::find(offered.begin(), offered.end(), m) != offered.end()) row->mode.call({"set", m});
      row->_render();
    } catch (const std::exception&) {
      // The row keeps what it has so far.
    }
  }
  changes.push_back(row);
  _refresh_rename_preview();
}

void ChangeBuilder::_remove(ChangeRow& row) {
  auto keep = row.shared_from_this();
  std::erase_if(changes, [&row](const auto& r) { return r.get() == &row; });
  if (in_->exists(row.master)) in_->call({"destroy", row.master});
  _refresh_rename_preview();
}

void ChangeBuilder::move_row_up(ChangeRow& row) {
  auto it = std::find_if(changes.begin(), changes.end(), [&row](const auto& r) { return r.get() == &row; });
  if (it == changes.end() || it == changes.begin()) return;
  std::iter_swap(it - 1, it);
  _repack_rows();
  _refresh_rename_preview();
}

void ChangeBuilder::move_row_down(ChangeRow& row) {
  auto it = std::find_if(changes.begin(), changes.end(), [&row](const auto& r) { return r.get() == &row; });
  if (it == changes.end() || it + 1 == changes.end()) return;
  std::iter_swap(it, it + 1);
  _repack_rows();
  _refresh_rename_preview();
}

void ChangeBuilder::_repack_rows() {
  for (const auto& r : changes) in_->call({"pack", "forget", r->master});
  for (const auto& r : changes) in_->call({"pack", r->master, "-anchor", "w", "-pady", 2});
}

void ChangeBuilder::clear_rows() {
  auto old = std::move(changes);
  changes.clear();
  for (const auto& r : old) {
    r->remove_cb = nullptr;
    r->on_update = nullptr;
    r->builder = nullptr;
    if (in_->exists(r->master)) in_->call({"destroy", r->master});
  }
}

// ------------------------------------------------------------------ rules

std::vector<ChangeRule> ChangeBuilder::rules() const {
  std::vector<ChangeRule> out;
  out.reserve(changes.size());
  for (const auto& r : changes) out.push_back(r->to_rule());
  return out;
}

std::string ChangeBuilder::apply_all(std::string_view name, std::string_view ext,
                                     const std::string& path) const {
  return changes::apply_all(rules(), name, ext, path);
}

nlohmann::ordered_json ChangeBuilder::to_dict() const { return list_to_dict(rules()); }

void ChangeBuilder::from_dict(const nlohmann::ordered_json& data) { set_rules(list_from_dict(data)); }

void ChangeBuilder::set_rules(const std::vector<ChangeRule>& list) {
  clear_rows();
  for (const ChangeRule& rule : list) {
    add_change();
    changes.back()->set_rule(rule);
  }
  _refresh_rename_preview();
}

// ------------------------------------------------------------------ documents

void ChangeBuilder::save_json() {
  ui::FileRequest request;
  request.default_extension = ".change.json";
  request.types = {change_json(), {"All", {"*.*"}}};
  const std::string path = ui::dialogs().save_file(request);
  if (path.empty()) return;
  try {
    save_document(path, rules());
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
  set_rules(loaded);
}

// ------------------------------------------------------------------ look

void ChangeBuilder::refresh_theme() {
  const ui::ColourTable& c = ui::C();
  frame.configure({"-bg", sv(c.builder_bg), "-fg", sv(c.fg)});
  ui::update_theme_recursive(*in_, frame.path());
  // The walk gives the rule list the panel's colours; it has its own.
  const std::string outer = in_->call({"winfo", "parent", canvas.path()}).str();
  in_->call({outer, "configure", "-bg", sv(c.filter_bg)});
  canvas.configure({"-bg", sv(c.filter_bg), "-highlightbackground", sv(c.filter_bg)});
  sf.configure({"-bg", sv(c.filter_bg)});
  for (const auto& row : changes) row->refresh_theme();
  preview_txt.configure({"-bg", sv(c.builder_bg)});
  preview_txt.call({"tag", "configure", "base", "-foreground", sv(c.tree_fg)});
  _refresh_rename_preview();
}

void ChangeBuilder::_refresh_rename_preview() {
  const tk::Widget& t = preview_txt;
  t.configure({"-state", "normal"});
  t.call({"delete", "1.0", "end"});
  if (changes.empty()) {
    t.configure({"-state", "disabled"});
    return;
  }
  std::string stem = kSample, ext;
  for (const auto& row : changes) {
    const std::string full = row->apply(stem, ext, "");
    const NameParts parts = split_name(full);
    ext = std::string(parts.ext);
    stem = std::string(parts.stem);
  }
  const std::string renamed = stem + ext;

  t.call({"insert", "end", "Rename preview: ", "base"});
  const std::u32string b = utf8_to_u32(renamed);
  for (const Opcode& op : diff_opcodes_utf8(kSample, renamed)) {
    if (op.tag == Opcode::del) continue;  // removed characters leave no mark
    const std::string piece = u32_to_utf8(std::u32string_view(b).substr(op.j1, op.j2 - op.j1));
    t.call({"insert", "end", tk::shown(piece), op.tag == Opcode::equal ? "base" : "change"});
  }
  t.configure({"-state", "disabled"});
  if (app) app->_trigger_realtime_preview();
}

}  // namespace changes
