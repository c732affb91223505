// The menu bar (three menu buttons in a frame of our own) and the window-wide
// keyboard shortcuts.

#include <string>
#include <string_view>

#include "app/brisquel_app.h"
#include "app/help_about.h"
#include "ui/theme.h"

namespace app {
namespace {

using tk::Obj;

std::string sv(std::string_view s) { return std::string(s); }

tk::Widget make_menubutton(tk::Interp& in, const std::string& path, std::string_view text) {
  const ui::ColourTable& c = ui::C();
  in.call({"menubutton", path, "-text", tk::shown(text), "-bg", sv(c.header_bg), "-fg",
           sv(c.header_fg), "-activebackground", sv(c.select_bg), "-activeforeground",
           sv(c.select_fg), "-bd", 0, "-padx", 8, "-pady", 4});
  in.call({"pack", path, "-side", "left"});
  return tk::Widget(in, path);
}

tk::Widget make_menu(tk::Interp& in, const std::string& path) {
  const ui::ColourTable& c = ui::C();
  in.call({"menu", path, "-tearoff", 0, "-bg", sv(c.entry_bg), "-fg", sv(c.fg),
           "-activebackground", sv(c.select_bg), "-activeforeground", sv(c.select_fg), "-relief",
           "flat", "-bd", 1});
  return tk::Widget(in, path);
}

// A drop-down menu of `button`, attached through its -menu option.
tk::Widget make_dropdown(tk::Interp& in, const tk::Widget& button) {
  tk::Widget m = make_menu(in, button.path() + ".menu");
  button.configure({"-menu", m.path()});
  return m;
}

// A command entry whose command is owned by the menu. `enabled` false greys it
// out (its subsystem is not in yet).
void add_command(tk::Interp& in, const tk::Widget& menu, std::string_view label,
                 std::function<void()> fn, bool enabled = true) {
  menu.call({"add", "command", "-label", tk::shown(label), "-command",
             in.command(std::move(fn), menu.path()), "-state", enabled ? "normal" : "disabled"});
}

void add_cascade(const tk::Widget& menu, std::string_view label, const tk::Widget& sub) {
  menu.call({"add", "cascade", "-label", tk::shown(label), "-menu", sub.path()});
}

}  // namespace

std::string BrisquelApp::auto_save_label(bool on) {
  return std::string(on ? "\u2713 " : "  ") + " Auto-save session on close";
}

std::string BrisquelApp::theme_label(std::string_view theme, bool active) {
  return std::string(active ? "\u2713 " : "  ") + " " + std::string(theme);
}

void BrisquelApp::build_menus() {
  tk::Interp& in = interp();
  // "header" in the path keeps the bar in the header colour through the
  // recolouring walk, together with its menu buttons.
  menubar_frame = tk::Widget(in, ".header");
  in.call({"frame", menubar_frame.path(), "-bg", sv(ui::C().header_bg)});
  menubar_frame.pack({"-side", "top", "-fill", "x"});
  const std::string bar = menubar_frame.path();

  // File
  mb_file = make_menubutton(in, bar + ".file", "File");
  file_menu = make_dropdown(in, mb_file);
  add_command(in, file_menu, "New Workspace     Ctrl+N", [this] { ws_new(); }, false);
  add_command(in, file_menu, "Open Workspace    Ctrl+O", [this] { ws_open(); }, false);
  add_command(in, file_menu, "Save Workspace    Ctrl+S", [this] { ws_save(); }, false);
  file_menu.call({"add", "separator"});
  recent_menu = make_menu(in, file_menu.path() + ".recent");
  add_cascade(file_menu, "Open Recent", recent_menu);
  file_menu.call({"add", "separator"});
  export_menu = make_menu(in, file_menu.path() + ".export");
  add_cascade(file_menu, "Export\u2026", export_menu);
  add_command(in, export_menu, "Export Filters (.vekfilt)", [this] { export_filters(); }, false);
  add_command(in, export_menu, "Export Changes (.vekchanges)", [this] { export_changes(); }, false);
  add_command(in, export_menu, "Export History (.vekhistory)", [this] { export_history(); }, false);
  add_command(in, export_menu, "Export Item List (.txt)", [this] { export_items(); }, false);

  // Preferences
  mb_prefs = make_menubutton(in, bar + ".prefs", "Preferences");
  pref_menu = make_dropdown(in, mb_prefs);
  add_command(in, pref_menu, auto_save_label(auto_save.get_bool()), [this] { toggle_auto_save(); });
  pref_menu.call({"add", "separator"});
  theme_menu = make_menu(in, pref_menu.path() + ".themes");
  add_cascade(pref_menu, "Select Theme", theme_menu);
  add_command(in, pref_menu, "Customize Theme", [this] { customize_theme(); });
  // One command per theme for the life of the menu: the menu is refilled from
  // inside these very commands, which must not be deleted while they run.
  for (const ui::Theme& t : ui::THEMES()) {
    const std::string name(t.name);
    theme_commands_[name] = in.command([this, name] { change_theme(name); }, theme_menu.path());
  }
  fill_theme_menu();
  // Shown on its own after a switch (a pop-up, see change_theme), the theme
  // menu closes on Escape; Tk's own handling would treat it as the open
  // cascade of the Preferences menu and leave it up. As a cascade it keeps
  // Tk's handling.
  const std::string themes = theme_menu.path();
  tk::Interp* ip = &in;
  in.bind(themes, "<Escape>", [ip, themes](const tk::Event&) {
    Obj popup;
    if (!ip->try_call({"set", "::tk::Priv(popup)"}, &popup) || popup.view() != themes) return tk::Flow::go_on;
    ip->call({"tk::MenuUnpost", themes});
    return tk::Flow::stop;
  });

  // Help
  mb_help = make_menubutton(in, bar + ".help", "Help");
  help_menu = make_dropdown(in, mb_help);
  add_command(in, help_menu, "How to Use", [this] { show_help(*this); });
  add_command(in, help_menu, "User Agreement", [this] { show_agreement(*this); });
  help_menu.call({"add", "separator"});
  add_command(in, help_menu, "Check for Updates", [this] { check_for_updates(); });
  help_menu.call({"add", "separator"});
  add_command(in, help_menu, "About", [this] { show_about(*this); });
}

void BrisquelApp::fill_theme_menu() {
  theme_menu.call({"delete", 0, "end"});
  for (const ui::Theme& t : ui::THEMES()) {
    const std::string name(t.name);
    theme_menu.call({"add", "command", "-label",
                     tk::shown(theme_label(name, name == ui::ACTIVE_THEME())), "-command",
                     theme_commands_.at(name)});
  }
}

void BrisquelApp::toggle_auto_save() {
  const bool on = !auto_save.get_bool();
  auto_save.set(Obj::boolean(on));
  pref_menu.call({"entryconfigure", 0, "-label", tk::shown(auto_save_label(on))});
}

void BrisquelApp::bind_shortcuts() {
  tk::Interp& in = interp();
  // New, open and save in lower case only; undo and redo also with Shift or
  // Caps Lock.
  in.bind(".", "<Control-n>", [this] { ws_new(); });
  in.bind(".", "<Control-o>", [this] { ws_open(); });
  in.bind(".", "<Control-s>", [this] { ws_save(); });
  in.bind(".", "<Control-z>", [this] { change_undo(); });
  in.bind(".", "<Control-y>", [this] { change_redo(); });
  in.bind(".", "<Control-Z>", [this] { change_undo(); });
  in.bind(".", "<Control-Y>", [this] { change_redo(); });
}

}  // namespace app
