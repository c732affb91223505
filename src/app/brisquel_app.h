#pragma once
// The main window: the one object through which every part of the program
// reaches the shared state of a work session.
//
// Member functions live beside their subject: construction and layout here
// (brisquel_app.cpp), the menu bar and window shortcuts in menus.cpp, theme
// switching in theme_switch.cpp, the item panel in items/app_items.cpp, and the
// commands of subsystems that are not in yet in pending_commands.cpp.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "history/undo_manager.h"
#include "items/item_tree.h"
#include "items/plan.h"
#include "items/targets.h"
#include "tk/tk.h"
#include "update/update_host.h"

namespace items {
class TreeRows;
}
namespace changes {
class ChangeBuilder;
}
namespace filters {
class FilterBuilder;
}
namespace update {
class Updater;
}

namespace app {

class BrisquelApp : public update::UpdateHost {
 public:
  // Builds the whole window on root's interpreter. Any failure (styles, layout)
  // reaches the caller, which treats it as a fatal start-up error.
  explicit BrisquelApp(Root& root);
  ~BrisquelApp();
  BrisquelApp(const BrisquelApp&) = delete;
  BrisquelApp& operator=(const BrisquelApp&) = delete;

  tk::Interp& interp() override { return *root_.interp; }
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
  // The change-rules panel, inside the change_builder frame.
  std::unique_ptr<changes::ChangeBuilder> changes_panel;
  // The filters tab (its scope choice), inside the filter_builder frame.
  std::unique_ptr<filters::FilterBuilder> filters_panel;

  // The rename history: every applied rename, for undo and redo.
  history::UndoManager um;

  // Replaces the status line's text.
  void set_status(std::string_view text) override;

  // ---- updates (update/) -------------------------------------------------
  std::unique_ptr<update::Updater> updater;
  std::string update_parent() override { return "."; }
  // What a normal close saves; also run right before an update ends the process.
  void save_before_exit() override;
  void quit_now() override;

  // ---- the item panel (items/app_items.cpp) ---------------------------------
  // The items, the exclusions and the model of the tree's rows, in step.
  items::ItemTree item_tree;
  // The tree widget's generated row ids and the paths they stand for.
  std::unique_ptr<items::TreeRows> tree_rows;
  tk::Widget file_lbl, folder_lbl;  // "Files: N", "Folders: N"
  tk::Widget drop_zone;             // the label that shows where to drop
  tk::Widget tree;                  // ttk::treeview: #0 Name, Type, Mode, Path, del
  tk::Widget empty_canvas;          // covers the tree while there are no items
  std::string dz_bg;                // the drop zone's resting colour

  // The panel in `parent` (left_pane); built once by the shell.
  void _build_left(const tk::Widget& parent);
  // Whether tkdnd was loaded into the root.
  bool _check_dnd() const;
  // Makes `widget` a drop target for files whose drops go to _on_drop.
  void _setup_dnd(const std::string& widget);
  // A drop: `data` is the dropped paths as a Tcl list. Adds every existing
  // folder or regular file in mode "rename" and says how many were added.
  void _on_drop(const tk::Obj& data);
  // Whether all drop targets are registered with tkdnd (false without tkdnd,
  // and until the main window is first shown).
  bool dnd_targets_registered() const { return dnd_registered_; }

  // Brings the tree widget in line with one change of item_tree. Whoever
  // changes item_tree (workspace loading, state restore) passes the change
  // here, then calls _upd_counts.
  void apply_tree_change(const items::TreeChange& change);
  // Adds one item with its rows; does not recount.
  void _add_item(const std::string& path, bool is_dir, const std::string& mode);
  // Adds items in order (paths already in the list are skipped) with one
  // update of the widget; does not recount. Returns how many were added.
  size_t add_items(const std::vector<items::SelectedItem>& list);
  // The click at (x, y) on the tree: the delete column removes the item of a
  // top-level row or excludes a listed entry.
  void _tree_click(int x, int y);
  // Recounts from the disk into the two labels, then shows or hides the overlay.
  void _upd_counts();

  void add_files();
  void add_folder();
  void _browse_contents_shallow();
  void _browse_contents_deep();
  // The "Add by Path" window; several may be open at once.
  struct PathDialog {
    std::string win, entry, error_lbl, add_btn, browse_btn, cancel_btn;
    tk::Var text, mode;
  };
  PathDialog _paste_path();
  void _clear_all();

  void _draw_empty_state();
  void _update_empty_state_visibility();
  // One tick of the file-system sync; arms the next one 1000 ms later, also
  // when this one failed. Calling it directly replaces the pending tick.
  void _sync_tree_with_fs();
  void arm_fs_sync();
  // Whether the next tick is armed.
  bool fs_sync_pending() const;
  // After a theme switch: what the recolouring walk cannot know about the panel.
  void refresh_item_panel_theme();
  // Gives the Path column of the item tree what the other columns leave of
  // the tree's width (at least its minimum width).
  void fit_tree_columns();

  // ---- the rename pipeline (items/app_pipeline.cpp) -------------------------
  // The rename targets of the items under the filters tab's scope, in item
  // order (not yet sorted, filtered or de-duplicated). Reads the disk.
  // Folders that could not be listed are added to `unread` when given.
  std::vector<items::RenameTarget> _build_targets(std::vector<items::UnreadFolder>* unread = nullptr) const;
  // The change rules as they stand now, as one name function (the rules are
  // read from their rows once).
  items::NameFn rename_function() const;
  // "Apply All": plans the renames, asks before numbering colliding names,
  // moves, records one history entry and reports.
  void apply_changes();
  // "Preview": opens the preview window on the current items, filters and rules.
  void preview_changes();
  // Recomputes the live preview window when one is open; nothing otherwise.
  void _trigger_realtime_preview();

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
  // Bring the history tab's buttons and list up to date with `um`.
  void _upd_undo_btns();
  void _refresh_history_tab();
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
  void register_drop_targets();
  struct DropCache;

  bool dnd_registered_ = false;
  tk::TimerId sync_timer_ = 0;
  tk::Widget drop_border_;          // the frame whose border colours the drop zone
  std::shared_ptr<DropCache> drop_cache_;

  Root& root_;
  std::map<std::string, std::string> theme_commands_;  // theme name -> Tcl command
  std::vector<std::pair<std::string, std::function<void()>>> theme_refreshers_;
};

}  // namespace app
