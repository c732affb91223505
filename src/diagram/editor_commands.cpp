// The editor's commands on the filters tab (Apply, X Clear Filter), on the
// whole diagram (Clear All) and its help window.

#include <string>

#include "diagram/commands.h"
#include "diagram/editor.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace diagram {
namespace {

using ui::str;

}  // namespace

void FilterDiagramEditor::_apply() {
  if (!is_open()) return;
  const tk::Guard g = life_.guard();
  const ApplyOutcome out = apply_to_tab(model, *host_);
  // The tab may have run the event loop.
  if (!g || !is_open()) return;
  if (!out.applied) {
    if (out.title == kEmptyTitle)
      ui::dialogs().show_info(out.title, out.message, win.path());
    else
      ui::dialogs().show_error(out.title, out.message, win.path());
    return;
  }
  // The diagram lives on in the tab, which opens it again next time.
  // Closing may destroy this object: nothing after.
  _on_editor_close();
}

void FilterDiagramEditor::_clear() {
  if (!is_open()) return;
  const tk::Guard g = life_.guard();
  host_->clear_editor_filter();
  ui::dialogs().show_info(str(kClearedTitle), str(kClearedMessage), win.path());
  // The box ran the event loop: the editor may be gone.
  if (!g) return;
  // Closing may destroy this object: nothing after.
  _on_editor_close();
}

void FilterDiagramEditor::_clear_all() {
  if (!is_open()) return;
  const tk::Guard g = life_.guard();
  const bool yes = ui::dialogs().ask_yes_no(str(kClearAllTitle), str(kClearAllQuestion), win.path());
  // The box ran the event loop: the editor may be gone.
  if (!g || !yes || !is_open()) return;
  clear_all(model);
  _redraw();
  _hist_after_change();
  _show_props(std::nullopt);
}

void FilterDiagramEditor::_help() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const std::string help = in.new_path(win.path(), "help");
  in.call({"toplevel", help, "-bg", str(c.bg)});
  in.call({"wm", "title", help, str(kHelpTitle)});
  ui::set_window_icon(in, help);
  in.call({"wm", "geometry", help, "650x700"});
  in.call({"wm", "transient", help, win.path()});

  const std::string header = help + ".header";
  in.call({"frame", header, "-bg", str(c.header_bg), "-pady", 10});
  in.call({"pack", header, "-fill", "x"});
  ui::mk_lbl(in, header, kHelpHeader, str(c.header_bg), str(c.accent), {{"font", in.font("Segoe UI", 14, "bold")}})
      .pack();

  const std::string area = help + ".area";
  in.call({"frame", area, "-bg", str(c.bg), "-padx", 20, "-pady", 10});
  in.call({"pack", area, "-fill", "both", "-expand", 1});
  const std::string text = area + ".text", bar = area + ".bar";
  in.call({"text", text, "-bg", str(c.entry_bg), "-fg", str(c.fg), "-relief", "flat", "-padx", 10, "-pady", 10,
           "-wrap", "word", "-font", in.font("Segoe UI", 10), "-yscrollcommand", tk::Obj::list({bar, "set"})});
  in.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", tk::Obj::list({text, "yview"})});
  in.call({"pack", bar, "-side", "right", "-fill", "y"});
  in.call({"pack", text, "-side", "left", "-fill", "both", "-expand", 1});
  in.call({text, "tag", "configure", str(kHelpHeadingTag), "-font", in.font("Segoe UI", 11, "bold"), "-foreground",
           str(c.accent)});
  for (const HelpPart& part : help_content()) {
    if (part.tag.empty())
      in.call({text, "insert", "end", tk::shown(part.text)});
    else
      in.call({text, "insert", "end", tk::shown(part.text), part.tag});
  }
  in.call({text, "configure", "-state", "disabled"});

  ui::mk_btn(in, help, kHelpClose, [ip = &in, help] { ip->try_call({"destroy", help}); }, str(c.button_bg),
             str(c.button_fg), {}, {{"padx", 20}, {"pady", 8}})
      .pack({"-pady", 15});
}

}  // namespace diagram
