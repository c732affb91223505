// The editor's properties panel: the empty state, a filter node's name, NOT
// toggle, type and settings (Size, Date Range, File Type, Regex), an AND or
// OR gate's inputs, and "Delete Node". Every edit goes straight into the
// node's record; a callback whose node is gone does nothing.

#include <string>

#include "diagram/colours.h"
#include "diagram/compile.h"
#include "diagram/editor.h"
#include "diagram/settings.h"
#include "filters/condition_widgets.h"
#include "filters/conditions.h"
#include "filters/dates.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace diagram {
namespace {

using tk::Obj;

using ui::str;

// The panel's title of each node type.
std::string_view props_title(std::string_view type) {
  if (type == "filter") return "Filter Node";
  if (type == "and") return "AND Gate";
  if (type == "or") return "OR Gate";
  if (type == "not") return "NOT Gate";
  if (type == "result") return "Result Node";
  // An unknown type serves as its own title. The view then points into the caller's string, so it
  // must not outlive that string.
  return type;
}

// The NOT button's colours for a node inverted or not.
ui::Look not_look(bool inverted) {
  const ui::ColourTable& c = ui::C();
  return inverted ? ui::Look{ui::Paint::fixed(str(c.error)), ui::Paint::fixed(str(c.fg))}
                  : ui::Look{ui::Paint::fixed(str(c.entry_bg)), ui::Paint::fixed(str(c.tree_fg))};
}

// The settings editor's small labels and entries.
void small_label(tk::Interp& in, const std::string& parent, std::string_view text) {
  const ui::ColourTable& c = ui::C();
  ui::mk_lbl(in, parent, text, str(c.bg), str(c.tree_fg), {{"font", in.font("Segoe UI", 8)}}).pack({"-anchor", "w"});
}

// Makes the entry but does not pack it; the caller does. With a null `var` the entry has no
// variable, and its text must be read from the widget with "get", as the Regex settings do.
tk::Widget entry(tk::Interp& in, const std::string& parent, int width, const tk::Var* var) {
  const ui::ColourTable& c = ui::C();
  const tk::Widget e(in, in.new_path(parent, "entry"));
  std::vector<Obj> words{"entry", e.path(), "-width", width, "-bg", str(c.entry_bg), "-fg", str(c.fg),
                         "-insertbackground", str(c.fg)};
  if (var) {
    words.emplace_back("-textvariable");
    words.emplace_back(var->name());
  }
  in.call(std::span<const Obj>(words));
  return e;
}

// "readonly" lets the user pick from `values` but not type, so a user's choice is one of the
// listed texts. The caller packs the box.
tk::Widget combobox(tk::Interp& in, const std::string& parent, const std::vector<std::string>& values, int width,
                    const tk::Var* var) {
  const tk::Widget b(in, in.new_path(parent, "combo"));
  std::vector<Obj> words{"ttk::combobox", b.path(), "-state", "readonly", "-width", width, "-values",
                         Obj::list(values)};
  if (var) {
    words.emplace_back("-textvariable");
    words.emplace_back(var->name());
  }
  in.call(std::span<const Obj>(words));
  return b;
}

template <size_t N>
std::vector<std::string> texts(const std::array<std::string_view, N>& a) {
  return std::vector<std::string>(a.begin(), a.end());
}

}  // namespace

// Rebuilds the panel from nothing for the given node. No id, an id the model does not have, and a
// type that is missing, not a string or without colours all end in the "Click a node" hint.
void FilterDiagramEditor::_show_props(const std::optional<std::string>& nid) {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  for (const std::string& child : in.call({"winfo", "children", _props_inner.path()}).strings())
    in.call({"destroy", child});
  // The note's widget has just been destroyed with the other children. Emptying the handle makes
  // _show_name_problem do nothing until a filter face creates a new note.
  name_note = {};
  Json* n = nid ? model.nodes.find(*nid) : nullptr;
  const Json* type = n ? member(*n, "type") : nullptr;
  const NodeColours* nc = type && type->is_string() ? editor_colours().node(type->get_ref<const std::string&>()) : nullptr;
  if (!nc) {
    ui::mk_lbl(in, _props_inner.path(), "Click a node\nto edit", str(c.bg), str(c.tree_fg),
               {{"font", in.font("Segoe UI", 9)}})
        .pack({"-pady", 20});
    return;
  }
  // One frame holds a rebuild's widgets, variables and callbacks: they go
  // together at the next rebuild.
  const std::string face = _props_inner.path() + ".face";
  in.call({"frame", face, "-bg", str(c.bg)});
  in.call({"pack", face, "-fill", "both", "-expand", 1});
  // The title band is the label itself: the recolouring walk of a theme
  // switch keeps a label's own colours, where it would give a frame the
  // window colour.
  const std::string& t = type->get_ref<const std::string&>();
  ui::mk_lbl(in, face, props_title(t), nc->header, ui::readable_on(nc->header, nc->text),
             {{"font", in.font("Segoe UI", 10, "bold")}, {"padx", 8}, {"pady", 6}})
      .pack({"-fill", "x", "-pady", Obj::list({0, 8})});

  // The callbacks below run long after this call, so they capture this copy of the id by value and
  // look the node up again each time. A captured node pointer could dangle once the node is
  // deleted.
  const std::string id = *nid;
  // Showing a node may store what the panel shows (the type, a date
  // range's days); that is no edit of the diagram.
  const Json before = *n;
  // NOT gates and the result node have nothing to set here, so they get just the title and the
  // delete button.
  if (t == "filter")
    _build_filter_face(face, id);
  else if (t == "and" || t == "or")
    _build_gate_face(face, id);
  ui::mk_btn(in, face, "Delete Node", guarded([id](FilterDiagramEditor& ed) { ed._delete_node(id); }), str(c.error),
             ui::readable_on(c.error, "#fff"), in.font("Segoe UI", 9), {{"pady", 4}})
      .pack({"-fill", "x", "-pady", Obj::list({12, 0})});
  // Looked up again by id, because building the face may have written to the model. The records
  // are compared by value, so a node that already held everything the panel shows leaves the
  // history alone.
  if (const Json* after = model.nodes.find(id); after && *after != before) history.absorb(id, before, *after);
}

// Builds the face from top to bottom: name, NOT button, type, settings. The node must exist, since
// the lookup is dereferenced unchecked; _show_props has made sure of that.
void FilterDiagramEditor::_build_filter_face(const std::string& face, const std::string& nid) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const Json& n = *model.nodes.find(nid);
  const Json* data_ptr = member(n, "data");
  // A copy, with an empty object standing in for missing settings. It gives the NOT button and the
  // type box their first values before _render_det at the end writes to the node.
  const Json data = data_ptr ? *data_ptr : Json::object();
  const auto label = [&](std::string_view text, std::initializer_list<Obj> pack) {
    tk::Widget l = ui::mk_lbl(in, face, text, str(c.bg), str(c.tree_fg), {{"font", in.font("Segoe UI", 8)}});
    std::vector<Obj> words{"pack", l.path(), "-anchor", "w"};
    words.insert(words.end(), pack);
    in.call(std::span<const Obj>(words));
  };

  // The name: every change is stored at once (blanks around it dropped, a
  // blank name ignored), with a note when it is not a usable filter name.
  label("Name:", {});
  const Json* l = member(n, "label");
  // The first value is given before on_write is attached below, so filling in the existing name
  // does not run the rename callback. A label that is missing or not a string shows as an empty
  // entry.
  const tk::Var name_var = in.var(l && l->is_string() ? l->get<std::string>() : std::string(), face);
  // The fixed name ".name" matters: _show_name_problem builds this path from the note's parent to
  // place the note under the entry.
  const tk::Widget name = tk::Widget(in, face + ".name");
  in.call({"entry", name.path(), "-textvariable", name_var.name(), "-width", 140, "-bg", str(c.entry_bg), "-fg",
           str(c.fg), "-insertbackground", str(c.fg), "-font", in.font("Consolas", 11)});
  name.pack({"-fill", "x", "-pady", 2});
  // Created but not packed. _show_name_problem packs it once there is a problem to show.
  name_note = ui::mk_lbl(in, face, "", str(c.bg), str(c.error),
                         {{"font", in.font("Segoe UI", 8)}, {"wraplength", 195}, {"justify", "left"}, {"anchor", "w"}});
  name_var.on_write(guarded([nid, name_var](FilterDiagramEditor& ed) {
    Json* node = ed.model.nodes.find(nid);
    if (!node) return;
    const std::optional<std::string> text = typed_label(name_var.str());
    if (!text) return;
    // Compared before the new label is written, or it would never differ. With "a" stored, typing
    // a blank after it still gives "a", so the node is not redrawn and just the expression is
    // updated.
    const bool renamed = (*node)["label"] != *text;
    (*node)["label"] = *text;
    ed._show_name_problem(nid);
    if (renamed)
      ed._redraw_node(nid);
    else
      ed._update_expr();
  }));

  // NOT.
  const tk::Widget not_button = ui::mk_btn(in, face, "NOT", {}, {}, {}, in.font("Segoe UI", 9, "bold"), {{"width", 4}});
  const auto show_not = [&in, path = not_button.path()](bool inverted) {
    const ui::Look look = not_look(inverted);
    ui::set_state_looks(in, path, look, look);
    ui::set_button_enabled(in, path, true);
  };
  show_not(is_inverted(data));
  not_button.configure({"-command", in.command(guarded([nid, show_not](FilterDiagramEditor& ed) {
                                                 Json* node = ed.model.nodes.find(nid);
                                                 if (!node) return;
                                                 // toggle_not changes the stored setting in place,
                                                 // and its result recolours the button, so the button
                                                 // follows the record and keeps no state of its own.
                                                 show_not(toggle_not((*node)["data"]));
                                                 ed._redraw_node(nid);
                                               }),
                                               not_button.path())});
  not_button.pack({"-pady", 4});
  _show_name_problem(nid);

  // The type, and its settings below it.
  label("Filter Type:", {"-pady", Obj::list({4, 0})});
  const tk::Var type_var = in.var(shown_filter_type(data), face);
  combobox(in, face, texts(filters::SUB_FILTER_TYPES), 14, &type_var).pack({"-fill", "x", "-pady", 2});
  const std::string details = face + ".details";
  in.call({"frame", details, "-bg", str(c.bg)});
  in.call({"pack", details, "-fill", "x", "-pady", 4});
  // A new type rebuilds just the contents of `details`. The type variable belongs to `face`, so it
  // survives the rebuild that its own write sets off.
  type_var.on_write(guarded([nid, type_var, details](FilterDiagramEditor& ed) { ed._render_det(nid, type_var, details); }));
  // The callback answers later writes, so the first settings have to be built by a direct call.
  _render_det(nid, type_var, details);
}

// Shows, updates or hides the note under the name entry. It runs once while the face is built and
// again after each stored name. It returns early when no filter face is shown or the note's widget
// has been destroyed.
void FilterDiagramEditor::_show_name_problem(const std::string& nid) {
  if (!name_note || !name_note.exists()) return;
  const std::string problem = label_problem(model, nid);
  name_note.configure({"-text", tk::shown(problem)});
  // Below the name entry, and only while there is something to say.
  if (problem.empty())
    in_->call({"pack", "forget", name_note.path()});
  else
    in_->call({"pack", name_note.path(), "-after", in_->call({"winfo", "parent", name_note.path()}).str() + ".name",
               "-fill", "x"});
}

// The common way for the settings widgets to change a node. `fn` edits the settings in place, and
// the node is redrawn only if they then differ from the copy taken before, so storing the same
// value twice costs no second redraw. The result says whether the node was found, not whether
// anything changed. `fn` must not add or remove nodes, as it holds a reference into the record.
bool FilterDiagramEditor::_edit_data(const std::string& nid, const std::function<void(Json&)>& fn) {
  Json* node = model.nodes.find(nid);
  if (!node) return false;
  Json& data = (*node)["data"];
  const Json before = data;
  fn(data);
  if (data != before) _redraw_node(nid);
  return true;
}

// Shows the input count as it is now. The count is plain text and the remove button depends on it,
// so both callbacks rebuild the panel after their edit. The node must exist.
void FilterDiagramEditor::_build_gate_face(const std::string& face, const std::string& nid) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const long long inputs = int_field(*model.nodes.find(nid), "in_count");
  const std::string font = in.font("Segoe UI", 9);
  ui::mk_lbl(in, face, "Inputs: " + std::to_string(inputs), str(c.bg), str(c.tree_fg), {{"font", font}})
      .pack({"-pady", 4});
  // _show_props destroys this very button while its callback runs. The id is passed on as a
  // temporary optional holding its own copy, so it stays valid throughout the rebuild.
  ui::mk_btn(in, face, "+ Add input", guarded([nid](FilterDiagramEditor& ed) {
               ed._add_input_port(nid);
               ed._show_props(nid);
             }),
             {}, {}, font, {{"pady", 3}})
      .pack({"-fill", "x", "-pady", 2});
  // A gate with two inputs gets no remove button: going from 3 to 2 rebuilds the panel without it.
  if (inputs > 2)
    ui::mk_btn(in, face, "- Remove last", guarded([nid](FilterDiagramEditor& ed) {
                 ed._remove_input_port(nid);
                 ed._show_props(nid);
               }),
               str(c.entry_bg), str(c.tree_fg), font, {{"pady", 3}})
        .pack({"-fill", "x", "-pady", 2});
}

// Replaces the settings widgets with those of the chosen type. The order counts: the old widgets
// go first, then the type is stored, and only then are the settings read for the new widgets.
void FilterDiagramEditor::_render_det(const std::string& nid, const tk::Var& type_var, const std::string& details) {
  if (!is_open() || !model.nodes.contains(nid)) return;
  tk::Interp& in = *in_;
  for (const std::string& child : in.call({"winfo", "children", details}).strings()) in.call({"destroy", child});
  const std::string type = type_var.str();
  _edit_data(nid, [&](Json& d) { store_filter_type(d, type); });
  // The editor's own frame: its variables and callbacks go with it.
  const std::string body = in.new_path(details, "settings");
  in.call({"frame", body, "-bg", str(ui::C().bg)});
  in.call({"pack", body, "-fill", "x"});
  // Read after the type has been stored, so the fields match it. It is a copy because the date
  // range branch writes to the node while the panel is still being built.
  const Json data = (*model.nodes.find(nid))["data"];

  switch (settings_editor_for(type)) {
    case SettingsEditor::size: {
      const SizeFields f = size_fields(data);
      const tk::Var op = in.var(f.op, body);
      small_label(in, body, "Op:");
      combobox(in, body, texts(filters::kSizeOps), 8, &op).pack({"-fill", "x", "-pady", 1});
      const tk::Var val = in.var(f.val, body);
      small_label(in, body, "Value (bytes):");
      entry(in, body, 12, &val).pack({"-fill", "x", "-pady", 1});
      // The operator and the value are stored together, and only with a
      // value that is a whole number.
      const auto sv = guarded([nid, op, val](FilterDiagramEditor& ed) {
        std::string op_text, val_text;
        try {
          op_text = op.str();
          val_text = val.str();
        } catch (const tk::Error&) {
          return;
        }
        ed._edit_data(nid, [&](Json& d) { store_size(d, op_text, val_text); });
      });
      // Attached after both variables have their first values, so merely opening the Size settings
      // does not run the callback.
      op.on_write(sv);
      val.on_write(sv);
      break;
    }
    case SettingsEditor::date_range: {
      const DateFields f = date_fields(data, filters::local_today());
      // The filters' own picker (its frame belongs to `body`, which goes
      // with the panel), showing the node's days.
      const filters::DateRangePicker picker(in, body);
      picker.frame.pack({"-fill", "x", "-pady", 2});
      in.try_call({picker.start.path(), "set", f.start});
      in.try_call({picker.end.path(), "set", f.end});
      // The picker object ends with this block while its widgets live on, so the callback keeps
      // their paths rather than the picker.
      const std::string start = picker.start.path(), end = picker.end.path();
      const auto sync = guarded([nid, start, end](FilterDiagramEditor& ed) {
        const std::string first = ed.in_->call({start, "get"}).str(), last = ed.in_->call({end, "get"}).str();
        ed._edit_data(nid, [&](Json& d) { store_dates(d, first, last); });
      });
      in.bind(start, "<<ComboboxSelected>>", sync);
      in.bind(end, "<<ComboboxSelected>>", sync);
      // Run once by hand, so that the node holds the days on show even if the user never picks
      // one. When the panel is being opened, _show_props hands this change to the history's
      // absorb.
      sync();
      break;
    }
    case SettingsEditor::regex: {
      small_label(in, body, "Pattern:");
      const tk::Widget e = entry(in, body, 20, nullptr);
      e.pack({"-fill", "x", "-pady", 1});
      e.call({"insert", 0, pattern_field(data)});
      const auto save = guarded([path = e.path(), nid](FilterDiagramEditor& ed) {
        // An event can arrive when the entry is already gone, and "get" on a destroyed widget is a
        // Tcl error.
        if (!ed.in_->exists(path)) return;
        const std::string text = ed.in_->call({path, "get"}).str();
        ed._edit_data(nid, [&](Json& d) { store_pattern(d, text); });
      });
      // KeyRelease follows the typing; FocusOut picks up text that came without a key, such as a
      // paste with the mouse. When both store the same text, _edit_data skips the second redraw.
      in.bind(e.path(), "<KeyRelease>", save);
      in.bind(e.path(), "<FocusOut>", save);
      break;
    }
    case SettingsEditor::file_type: {
      const ExtFields f = ext_fields(data);
      const tk::Var ext = in.var(f.choice, body);
      small_label(in, body, "Extension:");
      const tk::Widget box = combobox(in, body, texts(filters::kFileTypeChoices), 10, &ext);
      box.pack({"-fill", "x", "-pady", 1});
      const tk::Var custom = in.var(f.custom, body);
      const tk::Widget custom_entry = entry(in, body, 10, &custom);
      // The custom entry shows only for "custom"; hidden, it keeps its text.
      const auto show_custom = [ip = &in, ext, path = custom_entry.path(), after = box.path()] {
        if (ext.str() == filters::kCustomFileType)
          ip->call({"pack", path, "-after", after, "-fill", "x", "-pady", 1});
        else
          ip->call({"pack", "forget", path});
      };
      show_custom();
      // Hands over both the choice and the custom text whichever of them changed, so going back to
      // "custom" stores the text the hidden entry has kept.
      const auto sext = guarded([nid, ext, custom](FilterDiagramEditor& ed) {
        const std::string choice = ext.str(), text = custom.str();
        ed._edit_data(nid, [&](Json& d) { store_ext(d, choice, text); });
      });
      ext.on_write(guarded([show_custom, sext](FilterDiagramEditor&) {
        show_custom();
        sext();
      }));
      custom.on_write(sext);
      break;
    }
  }
}

}  // namespace diagram
