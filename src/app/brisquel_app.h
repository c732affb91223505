#pragma once
// The main window: the one object through which every part of the program
// reaches the shared state of a work session.
//
// Member functions live beside their subject: construction and layout here
// (brisquel_app.cpp), the menu bar and window shortcuts in menus.cpp, theme
// switching in theme_switch.cpp, and the commands of subsystems that are not in
// yet in pending_commands.cpp.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "tk/tk.h"

namespace app {

class BrisquelApp {
 public:
  // Builds the whole window on root's interpreter. Any failure (styles, layout)
  // reaches the caller, which treats it as a fatal start-up error.
  explicit BrisquelApp(Root& root);
  BrisquelApp(const BrisquelApp&) = delete;
  BrisquelApp& operator=(const BrisquelApp&) = delete;

  tk::Interp& interp() { return *root_.interp; }
  Root& root() { return root_; }

  // ---- shared state ------------------------------------------------------
  std::optional<std::string> photo;          // the window icon image, when the logo loaded
  std::vector<std::string> recent_workspaces;  // newest first, memory only
  tk::Var auto_save;                         // save the session history on close; on at start
  std::string session_path;                  // the session history file
  std::optional<std::string> workspace_path;  // the workspace of this session, once known

  // ---- widgets -----------------------------------------------------------
  tk::Widget menubar_frame;  // the menu bar: a frame holding three menu buttons
  tk::Widget mb_file, mb_prefs, mb_help;
  tk::Widget file_menu, export_menu, recent_menu;
  tk::Widget pref_menu, theme_menu;
  tk::Widget help_menu;
  tk::Widget nb;        // notebook: "Working", "History"
  tk::Widget working;   // the Working tab
  tk::Widget bottom_bar;
  tk::Widget undo_btn, redo_btn, status, preview_btn, apply_btn;
  // The places of the panels: the item panel fills left_pane; the filters tab,
  // the change-rules panel and the history tab take the other three frames.
  tk::Widget left_pane;
  tk::Widget filter_builder, change_builder, history_tab;

  // Replaces the status line's text.
  void set_status(std::string_view text);

  // ---- themes ------------------------------------------------------------
  // Makes `name` the active theme and recolours everything; failures end up in
  // an error box, never in the caller. The active theme's own name does nothing.
  void change_theme(const std::string& name);
  // The small "Customize Theme" window.
  void customize_theme();
  // `fn` runs on every theme switch after the walk of ".", in registration
  // order, for as long as the window `owner` exists.
  void add_theme_refresher(std::string owner, std::function<void()> fn);

  // ---- Preferences -------------------------------------------------------
  void toggle_auto_save();
  // The auto-save entry's label for the given value.
  static std::string auto_save_label(bool on);
  // A theme entry's label: the check mark on the active theme.
  static std::string theme_label(std::string_view theme, bool active);

  // ---- commands owned by subsystems that are not in yet --------------------
  // Their menu entries are disabled until the subsystem replaces these.
  void ws_new();
  void ws_open();
  void ws_save();
  void change_undo();
  void change_redo();
  void export_filters();
  void export_changes();
  void export_history();
  void export_items();
  void check_for_updates();
  // The window manager's close request.
  void on_close();

 private:
  void install_edit_shortcuts();
  void build();
  void build_menus();
  void bind_shortcuts();
  void build_body();
  void fill_theme_menu();
  void recolour_menu_bar();

  Root& root_;
  std::map<std::string, std::string> theme_commands_;  // theme name -> Tcl command
  std::vector<std::pair<std::string, std::function<void()>>> theme_refreshers_;
};

}  // namespace app
