// The item panel: rows for each mode, the delete column, the empty-state
// overlay, the add commands and "Add by Path", Clear All, drops (with and
// without tkdnd), the file-system sync and names that Tcl would love to run.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/brisquel_app.h"
#include "app/startup.h"
#include "items/move_feed.h"
#include "items/tree_rows.h"
#include "support/app_fixture.h"
#include "support/colours_shown.h"
#include "support/gui_env.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "tk/guard.h"
#include "tk/tk.h"
#include "ui/dialogs.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace {

using testing_support::TempDir;
using testing_support::write_all;
using tk::Obj;
using items::SelectedItem;

const std::string kX = "\u2715";

void mkdir_p(const std::string& p) { std::filesystem::create_directories(p); }

// One row of the widget as seen on screen, with its depth.
struct Shown {
  int depth;
  std::string name, type, mode, path;
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shown& r) {
  return os << "{" << r.depth << " " << r.name << " " << r.type << " " << r.mode << " " << r.path << "}";
}

class ItemPanel : public testing_support::AppFixture {
 protected:
  // The folders of the slice tests: `big` with 4000 empty files f0…f3999
  // (their names are returned) and `other` with o1 and o2.
  std::set<std::string> make_big_and_other(const std::string& big, const std::string& other) {
    mkdir_p(big);
    mkdir_p(other);
    write_all(other + "/o1", "");
    write_all(other + "/o2", "");
    std::set<std::string> names;
    for (int i = 0; i < 4000; ++i) {
      names.insert("f" + std::to_string(i));
      write_all(big + "/f" + std::to_string(i), "");
    }
    return names;
  }
  std::string tree() { return app->item_panel().tree.path(); }
  // Until no tick runs and no gone row is left to delete or free.
  void settle_rows() {
    run_until([this] { return !app->item_panel().fs_sync_running() && !app->item_panel().deleting_rows(); });
  }
  // The paths shown below `folder`, relative to it.
  std::set<std::string> shown_below(const std::string& folder) {
    std::set<std::string> out;
    for (const Shown& r : rows())
      if (r.path.starts_with(folder + "/")) out.insert(r.path.substr(folder.size() + 1));
    return out;
  }
  // The widget, its mirror and the model have the same number of rows.
  void rows_match_model() {
    EXPECT_EQ(app->item_panel().tree_rows().size(), app->item_tree().row_count());
    EXPECT_EQ(rows().size(), app->item_tree().row_count());
  }
  std::string id(const std::string& path) { return app->item_panel().tree_rows().id_of(path); }

  // Every row in display order.
  std::vector<Shown> rows() {
    std::vector<Shown> out;
    walk("", 0, out);
    return out;
  }
  void walk(const std::string& parent, int depth, std::vector<Shown>& out) {
    for (const auto& kid : in().call({tree(), "children", parent}).strings()) {
      const auto v = in().call({tree(), "item", kid, "-values"}).strings();
      EXPECT_EQ(v.size(), 4u);
      if (v.size() != 4) continue;
      EXPECT_EQ(v[3], kX);
      out.push_back({depth, call({tree(), "item", kid, "-text"}), v[0], v[1], v[2]});
      walk(kid, depth + 1, out);
    }
  }
  std::vector<std::string> top_paths() {
    std::vector<std::string> out;
    for (const auto& r : rows())
      if (r.depth == 0) out.push_back(r.path);
    return out;
  }
  std::vector<std::string> item_paths() {
    std::vector<std::string> out;
    for (const auto& i : app->item_tree().items()) out.push_back(i.path);
    return out;
  }
  std::pair<std::string, std::string> counters() {
    return {call({app->item_panel().file_lbl.path(), "cget", "-text"}), call({app->item_panel().folder_lbl.path(), "cget", "-text"})};
  }
  bool overlay_shown() {
    in().update();
    return in().call({"winfo", "ismapped", app->item_panel().empty_canvas.path()}).to_bool();
  }
  // A press and release at the middle of `path`'s cell in `column`.
  void click(const std::string& path, const char* column) {
    const std::string row = id(path);
    ASSERT_FALSE(row.empty()) << path;
    call({tree(), "see", row});
    in().update();
    const auto box = in().call({tree(), "bbox", row, column}).strings();
    ASSERT_EQ(box.size(), 4u) << path << " not visible";
    const int x = std::stoi(box[0]) + std::stoi(box[2]) / 2, y = std::stoi(box[1]) + std::stoi(box[3]) / 2;
    call({"event", "generate", tree(), "<Button-1>", "-x", x, "-y", y, "-state", 0});
    call({"event", "generate", tree(), "<ButtonRelease-1>", "-x", x, "-y", y, "-state", 256});
    in().update();
  }
  void open_all() {
    std::vector<std::string> todo = in().call({tree(), "children", ""}).strings();
    while (!todo.empty()) {
      const std::string r = todo.back();
      todo.pop_back();
      call({tree(), "item", r, "-open", 1});
      for (const auto& k : in().call({tree(), "children", r}).strings()) todo.push_back(k);
    }
    in().update();
  }

  TempDir disk;
};

// ------------------------------------------------------------------ building

TEST_F(ItemPanel, AtStartWithoutDragAndDrop) {
  start(false);
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 0"), std::string("Folders: 0")));
  const std::string dz = app->item_panel().drop_zone.path();
  EXPECT_EQ(call({dz, "cget", "-text"}), "\u2B07  Drop zone \u2014 install the tkdnd package to enable");
  EXPECT_EQ(call({dz, "cget", "-bg"}), "#232323");
  // Faint but readable on its dark grey, in every theme.
  for (const char* theme : {"Light", "Dracula", "Ocean Dark", "Dark"}) {
    app->change_theme(theme);
    in().update();
    const std::string fg = call({dz, "cget", "-fg"});
    EXPECT_GE(*ui::contrast_ratio("#232323", fg), 4.5) << theme << " " << fg;
  }
  EXPECT_EQ(call({"bind", dz, "<<DropTargetTypes>>"}), "");
  EXPECT_EQ(call({"bind", tree(), "<<Drop>>"}), "");
  EXPECT_FALSE(app->item_panel().dnd_targets_registered());

  // Headings, anchors, one common minimum width (the widths stretch with the
  // pane); the overlay covers the tree's cell.
  const char* heads[][3] = {{"#0", "Name", "w"},    {"Type", "Type", "center"}, {"Mode", "Mode", "center"},
                            {"Path", "Path", "w"}, {"del", "\u2715", "center"}};
  for (const auto& h : heads) {
    EXPECT_EQ(call({tree(), "heading", h[0], "-text"}), h[1]);
    EXPECT_EQ(call({tree(), "column", h[0], "-anchor"}), h[2]);
    EXPECT_EQ(call({tree(), "column", h[0], "-minwidth"}), call({tree(), "column", "#0", "-minwidth"}));
  }
  EXPECT_EQ(call({tree(), "cget", "-columns"}), "Type Mode Path del");
  EXPECT_EQ(call({tree(), "cget", "-show"}), "tree headings");
  EXPECT_EQ(call({tree(), "tag", "configure", "missing", "-foreground"}), "#f14c4c");
  EXPECT_TRUE(overlay_shown());
  const auto grid = in().call({"grid", "info", app->item_panel().empty_canvas.path()}).strings();
  const auto tgrid = in().call({"grid", "info", tree()}).strings();
  EXPECT_EQ(grid, tgrid);
  EXPECT_EQ(call({app->item_panel().empty_canvas.path(), "cget", "-bg"}), std::string(ui::C().tree_bg));
}

TEST_F(ItemPanel, AtStartWithDragAndDrop) {
  start(true);
  const std::string dz = app->item_panel().drop_zone.path();
  EXPECT_EQ(call({dz, "cget", "-text"}), "\u2B07  Drop files or folders here  (folders = rename folder itself)");
  EXPECT_EQ(call({dz, "cget", "-bg"}), "#1a3a2a");
  EXPECT_EQ(call({dz, "cget", "-fg"}), "#4ec9b0");
  EXPECT_TRUE(app->item_panel().dnd_targets_registered());
  for (const std::string& w : {dz, tree(), app->item_panel().empty_canvas.path()}) {
    EXPECT_EQ(call({"bind", w, "<<DropTargetTypes>>"}), "text/uri-list") << w;
    EXPECT_NE(call({"bind", w, "<<Drop>>"}), "") << w;
  }
}

// Registering a target maps its toplevel: while "." is withdrawn, nothing is
// registered; the first showing registers everything.
TEST_F(ItemPanel, DropTargetsWaitForTheWindowToBeShown) {
  start(true, /*withdrawn=*/true);
  EXPECT_EQ(call({"wm", "state", "."}), "withdrawn");
  EXPECT_FALSE(app->item_panel().dnd_targets_registered());
  EXPECT_EQ(call({"bind", tree(), "<<DropTargetTypes>>"}), "");
  call({"wm", "deiconify", "."});
  in().update();
  EXPECT_TRUE(app->item_panel().dnd_targets_registered());
  EXPECT_EQ(call({"bind", tree(), "<<DropTargetTypes>>"}), "text/uri-list");
}

// ---------------------------------------------------------------------- rows

TEST_F(ItemPanel, RowsForEachMode) {
  // Entries sorted as bytes: A < _x < a.txt < b.txt.
  const std::string top = disk / "top";
  mkdir_p(top + "/A/deeper");
  write_all(top + "/A/deeper/z.txt", "");
  write_all(top + "/A/in.txt", "");
  write_all(top + "/a.txt", "");
  write_all(top + "/b.txt", "");
  write_all(top + "/_x", "");
  start();

  const std::vector<Shown> shallow = {
      {1, "A", "Folder", "(inside)", top + "/A"},     {1, "_x", "File", "(inside)", top + "/_x"},
      {1, "a.txt", "File", "(inside)", top + "/a.txt"}, {1, "b.txt", "File", "(inside)", top + "/b.txt"}};
  const std::vector<Shown> deep = {{1, "A", "Folder", "(inside)", top + "/A"},
                                   {2, "deeper", "Folder", "(inside)", top + "/A/deeper"},
                                   {3, "z.txt", "File", "(inside)", top + "/A/deeper/z.txt"},
                                   {2, "in.txt", "File", "(inside)", top + "/A/in.txt"},
                                   {1, "_x", "File", "(inside)", top + "/_x"},
                                   {1, "a.txt", "File", "(inside)", top + "/a.txt"},
                                   {1, "b.txt", "File", "(inside)", top + "/b.txt"}};
  struct Case {
    std::string mode, mode_text;
    std::vector<Shown> below;
    const char* files;
    const char* folders;
  };
  const Case cases[] = {
      {"rename", "rename", {}, "Files: 0", "Folders: 1"},
      {"contents_shallow", "Directory", shallow, "Files: 3", "Folders: 1"},
      {"contents", "contents", shallow, "Files: 3", "Folders: 1"},
      {"contents_deep", "Contents (Deep)", deep, "Files: 5", "Folders: 2"},
      {"something else", "something else", {}, "Files: 0", "Folders: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    boxes.message_answers = {"yes"};
    app->item_panel()._clear_all();
    app->item_panel()._add_item(top, true, c.mode);
    app->item_panel()._upd_counts();
    std::vector<Shown> want = {{0, "top", "Folder", c.mode_text, top}};
    want.insert(want.end(), c.below.begin(), c.below.end());
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(call({tree(), "item", id(top), "-tags"}), "normal");
    EXPECT_EQ(call({tree(), "item", id(top), "-open"}), "0");
    EXPECT_EQ(counters(), std::make_pair(std::string(c.files), std::string(c.folders)));
  }

  // A file with a contents mode is a file; a missing path is tagged.
  boxes.message_answers = {"yes"};
  app->item_panel()._clear_all();
  app->item_panel()._add_item(top + "/a.txt", false, "contents_deep");
  app->item_panel()._add_item(disk / "gone", true, "contents_shallow");
  app->item_panel()._add_item(top + "/a.txt", true, "rename");  // duplicate: ignored
  app->item_panel()._upd_counts();
  EXPECT_EQ(rows(), (std::vector<Shown>{{0, "a.txt", "File", "Contents (Deep)", top + "/a.txt"},
                                        {0, "gone", "Folder", "Directory", disk / "gone"}}));
  EXPECT_EQ(call({tree(), "item", id(disk / "gone"), "-tags"}), "missing");
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 1"), std::string("Folders: 0")));
}

// A path that is a listed entry and then becomes an item of its own moves to
// the top level; list and rows stay in step, and the ids never collide.
TEST_F(ItemPanel, ItemTakingOverAListedPathStaysInStep) {
  const std::string top = disk / "top";
  mkdir_p(top + "/sub");
  write_all(top + "/sub/f", "");
  start();
  app->item_panel()._add_item(top, true, "contents_deep");
  const std::string before = id(top + "/sub");
  app->item_panel()._add_item(top + "/sub", true, "contents_shallow");
  app->item_panel()._upd_counts();
  EXPECT_EQ(rows(), (std::vector<Shown>{{0, "top", "Folder", "Contents (Deep)", top},
                                        {0, "sub", "Folder", "Directory", top + "/sub"},
                                        {1, "f", "File", "(inside)", top + "/sub/f"}}));
  EXPECT_NE(id(top + "/sub"), before);
  EXPECT_EQ(app->item_panel().tree_rows().path_of(before), nullptr);
  EXPECT_EQ(app->item_panel().tree_rows().size(), app->item_tree().row_count());
}

TEST_F(ItemPanel, DeleteColumnRemovesItemsAndExcludesEntries) {
  const std::string top = disk / "top";
  mkdir_p(top + "/sub/inner");
  write_all(top + "/sub/inner/x.txt", "");
  write_all(top + "/sub/y.txt", "");
  write_all(top + "/z.txt", "");
  const std::string other = disk / "other.txt";
  write_all(other, "");
  start();
  app->item_panel()._add_item(top, true, "contents_deep");
  app->item_panel()._add_item(other, false, "rename");
  app->item_panel()._upd_counts();
  open_all();

  // Any column but the delete column changes nothing.
  for (const char* col : {"#0", "#1", "#2", "#3"}) {
    click(top + "/sub", col);
    EXPECT_EQ(rows().size(), 7u) << col;
  }
  EXPECT_TRUE(app->item_tree().list().exclusions().empty());

  // A listed folder: its row and everything below go, its path is excluded.
  click(top + "/sub", "#4");
  EXPECT_EQ(rows(), (std::vector<Shown>{{0, "top", "Folder", "Contents (Deep)", top},
                                        {1, "z.txt", "File", "(inside)", top + "/z.txt"},
                                        {0, "other.txt", "File", "rename", other}}));
  EXPECT_TRUE(app->item_tree().is_excluded(top + "/sub/inner/x.txt"));
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 2"), std::string("Folders: 0")));
  EXPECT_EQ(app->item_panel().tree_rows().size(), 3u);

  // A top-level row: the item goes, the exclusions below it stay.
  click(top, "#4");
  EXPECT_EQ(item_paths(), std::vector<std::string>{other});
  EXPECT_EQ(top_paths(), std::vector<std::string>{other});
  EXPECT_TRUE(app->item_tree().is_excluded(top + "/sub"));
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 1"), std::string("Folders: 0")));

  // Re-adding keeps the excluded folder out.
  app->item_panel()._add_item(top, true, "contents_deep");
  EXPECT_EQ(rows().size(), 3u);

  // A click below the last row, or on the headings, does nothing.
  call({"event", "generate", tree(), "<Button-1>", "-x", 5, "-y", 5, "-state", 0});
  const int h = in().call({"winfo", "height", tree()}).to_int();
  const int w = in().call({"winfo", "width", tree()}).to_int();
  call({"event", "generate", tree(), "<Button-1>", "-x", w - 30, "-y", h - 25, "-state", 0});
  in().update();
  EXPECT_EQ(rows().size(), 3u);
}

// ------------------------------------------------------------- empty state

TEST_F(ItemPanel, OverlayFollowsTheListAndDrawsForItsSize) {
  write_all(disk / "f", "");
  start();
  EXPECT_TRUE(overlay_shown());
  const std::string cv = app->item_panel().empty_canvas.path();
  auto coords_of_first = [&](const char* type) {
    for (const auto& item : in().call({cv, "find", "all"}).strings())
      if (call({cv, "type", item}) == type) return in().call({cv, "coords", item}).strings();
    return std::vector<std::string>{};
  };
  const double w = in().call({"winfo", "width", cv}).to_int(), h = in().call({"winfo", "height", cv}).to_int();
  auto num = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? std::stod(v[i]) : -1.0; };
  const auto frame = coords_of_first("rectangle");
  EXPECT_DOUBLE_EQ(num(frame, 0), 15);
  EXPECT_DOUBLE_EQ(num(frame, 2), w - 15);
  EXPECT_DOUBLE_EQ(num(frame, 3), h - 15);
  const auto plus = coords_of_first("text");  // the badge's "+" at the front sheet's corner
  EXPECT_DOUBLE_EQ(num(plus, 0), w / 2 + 24);
  EXPECT_DOUBLE_EQ(num(plus, 1), h / 2 - 25 + 32);

  app->item_panel()._add_item(disk / "f", false, "rename");
  app->item_panel()._upd_counts();
  EXPECT_FALSE(overlay_shown());
  EXPECT_TRUE(in().call({"winfo", "ismapped", tree()}).to_bool());

  boxes.message_answers = {"yes"};
  app->item_panel()._clear_all();
  EXPECT_TRUE(overlay_shown());

  // A resize redraws for the new size; Dracula's muted colour.
  ui::set_active_theme("Dracula");
  call({"wm", "geometry", ".", "1000x600"});
  in().update();
  const double w2 = in().call({"winfo", "width", cv}).to_int();
  EXPECT_NE(w2, w);
  EXPECT_DOUBLE_EQ(num(coords_of_first("rectangle"), 2), w2 - 15);
  bool muted = false;
  for (const auto& item : in().call({cv, "find", "all"}).strings())
    if (call({cv, "type", item}) == "line") muted = call({cv, "itemcget", item, "-fill"}) == "#6272a4";
  EXPECT_TRUE(muted);
}

TEST_F(ItemPanel, ThemeSwitchKeepsFixedColoursAndRepaintsThePanelsOwn) {
  start(true);
  app->change_theme("Light");
  in().update();
  EXPECT_EQ(call({app->item_panel().drop_zone.path(), "cget", "-bg"}), "#1a3a2a");
  EXPECT_EQ(call({app->item_panel().drop_zone.path(), "cget", "-fg"}), "#4ec9b0");
  EXPECT_EQ(call({app->item_panel().empty_canvas.path(), "cget", "-bg"}), std::string(ui::C().tree_bg));
  const std::string border = call({"winfo", "parent", app->item_panel().drop_zone.path()});
  EXPECT_EQ(call({border, "cget", "-bg"}), std::string(ui::C().border));
}

// The hint under the add buttons reads in every theme, and the Mode column
// shows its longest text whole while Path takes the rest.
TEST_F(ItemPanel, HintReadsInEveryThemeAndModeColumnFitsItsText) {
  start(true);
  const std::string row2 = app->item_panel().frame.path() + ".row2";
  std::string hint;
  for (const std::string& w : in().call({"winfo", "children", row2}).strings())
    if (call({"winfo", "class", w}) == "Label") hint = w;
  ASSERT_FALSE(hint.empty());
  for (const char* theme : {"Light", "Dracula", "Ocean Dark", "Dark"}) {
    app->change_theme(theme);
    in().update();
    const std::string fg = call({hint, "cget", "-fg"});
    EXPECT_GE(*ui::contrast_ratio(call({hint, "cget", "-bg"}), fg), 3.0) << theme << " " << fg;
    if (std::string(theme) == "Light") EXPECT_EQ(fg, "#444") << theme;
  }
  const std::string tree = app->item_panel().tree.path();
  const int text = in().call({"font", "measure", "TkDefaultFont", "Contents (Deep)"}).to_int();
  const int mode = in().call({tree, "column", "Mode", "-width"}).to_int();
  EXPECT_GE(mode, text + 8);
  EXPECT_EQ(call({tree, "column", "Mode", "-stretch"}), "0");
  EXPECT_EQ(call({tree, "column", "Path", "-stretch"}), "1");
}

// ------------------------------------------------------------- add commands

TEST_F(ItemPanel, ChoosersAddWithTheirModesAndTitles) {
  const std::string d = disk / "d";
  mkdir_p(d);
  write_all(disk / "f1", "");
  write_all(disk / "f2", "");
  start();
  struct Case {
    void (items::ItemPanel::*cmd)();
    std::string title, mode;
  };
  const Case cases[] = {
      {&items::ItemPanel::add_folder, "", "rename"},
      {&items::ItemPanel::_browse_contents_shallow, "Choose directory \u2014 contents (1 level) will be renamed",
       "contents_shallow"},
      {&items::ItemPanel::_browse_contents_deep, "Choose directory \u2014 deep contents will be renamed",
       "contents_deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    boxes.message_answers = {"yes"};
    app->item_panel()._clear_all();
    boxes.files.clear();
    boxes.file_answers = {{}};  // cancelled: nothing happens
    (app->item_panel().*c.cmd)();
    EXPECT_TRUE(app->item_tree().items().empty());
    boxes.file_answers = {{d}};
    (app->item_panel().*c.cmd)();
    ASSERT_EQ(boxes.files.size(), 2u);
    EXPECT_EQ(boxes.files[1].kind, ui::FileRequest::Kind::directory);
    EXPECT_EQ(boxes.files[1].title, c.title);
    EXPECT_EQ(app->item_tree().items(), (std::vector<SelectedItem>{{d, true, c.mode}}));
    EXPECT_FALSE(overlay_shown());
  }

  boxes.message_answers = {"yes"};
  app->item_panel()._clear_all();
  boxes.file_answers = {{disk / "f2", disk / "f1", disk / "f2"}};
  app->item_panel().add_files();
  EXPECT_EQ(boxes.files.back().kind, ui::FileRequest::Kind::open_multiple);
  EXPECT_EQ(boxes.files.back().title, "");
  EXPECT_EQ(app->item_tree().items(),
            (std::vector<SelectedItem>{{disk / "f2", false, "rename"}, {disk / "f1", false, "rename"}}));
  EXPECT_EQ(counters().first, "Files: 2");
}

TEST_F(ItemPanel, AddByPathCleansTheTextAndAddsByKind) {
  const std::string folder = disk / "my folder";
  mkdir_p(folder + "/in");
  const std::string file = disk / "f.txt";
  write_all(file, "");
  // x/lnk -> y/sub, with a "data" folder beside both x/lnk and y/sub.
  for (const char* d : {"x/data", "y/sub", "y/data"}) mkdir_p(disk / d);
  ASSERT_EQ(::symlink((disk / "y/sub").c_str(), (disk / "x/lnk").c_str()), 0);
  ASSERT_EQ(::mkfifo((disk / "fifo").c_str(), 0644), 0);
  start();
  call({"clipboard", "clear"});

  struct Case {
    const char* name;
    std::string typed;
    std::string mode;                       // the radio choice
    std::optional<SelectedItem> added;      // nullopt: "Path not found"
  };
  const Case cases[] = {
      {"blanks and double quotes around a folder", "  \"" + folder + "\"", "contents_deep",
       SelectedItem{folder, true, "contents_deep"}},
      {"single quotes", "'" + folder + "'", "rename", SelectedItem{folder, true, "rename"}},
      {"a file is always renamed itself", file, "contents_deep", SelectedItem{file, false, "rename"}},
      {"double quotes outside single quotes", "\"'" + file + "'\"", "contents_shallow",
       SelectedItem{file, false, "rename"}},
      {"quotes inside the text stay", "\"" + disk.path() + "/\"f.txt\"", "rename", std::nullopt},
      {"blanks uncovered by quotes stay", "\" " + file + "\"", "rename", std::nullopt},
      {"an empty text", "", "rename", std::nullopt},
      {"a path that does not exist", disk / "nope", "rename", std::nullopt},
      {"\"..\" after a link goes where the kernel goes", disk / "x/lnk/../data", "rename",
       SelectedItem{disk / "y/data", true, "rename"}},
      {"a FIFO is not an item", disk / "fifo", "rename", std::nullopt},
      {"nor is a device node", "/dev/null", "rename", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.message_answers = {"yes"};
    app->item_panel()._clear_all();
    const auto d = app->item_panel()._paste_path();
    in().update();
    EXPECT_EQ(call({"wm", "title", d.win}), "Add by Path");
    EXPECT_EQ(d.mode.str(), "contents_shallow");
    EXPECT_EQ(d.text.str(), "");
    d.text.set(Obj(c.typed));
    d.mode.set(Obj(c.mode));
    call({d.add_btn, "invoke"});
    if (c.added) {
      EXPECT_EQ(app->item_tree().items(), std::vector<SelectedItem>{*c.added});
      EXPECT_FALSE(in().exists(d.win));
      EXPECT_FALSE(overlay_shown());
    } else {
      EXPECT_TRUE(app->item_tree().items().empty());
      ASSERT_TRUE(in().exists(d.win));
      EXPECT_EQ(call({d.error_lbl, "cget", "-text"}), "\u26A0 Path not found");
      EXPECT_EQ(d.text.str(), c.typed);
      call({d.cancel_btn, "invoke"});
    }
  }

  // A relative path is made absolute against the working folder; Return adds.
  {
    testing_support::ScopedCwd cwd(disk.path());
    const auto d = app->item_panel()._paste_path();
    d.text.set(Obj("./my folder/in/../in"));
    call({"focus", "-force", d.entry});
    in().update();
    call({"event", "generate", d.entry, "<KeyPress-Return>"});
    in().update();
    EXPECT_FALSE(in().exists(d.win));
    EXPECT_EQ(app->item_tree().items().back(), (SelectedItem{folder + "/in", true, "contents_shallow"}));
  }
}

TEST_F(ItemPanel, AddByPathPrefillBrowseAndTwoDialogs) {
  const std::string a = disk / "a", b = disk / "b";
  mkdir_p(a);
  mkdir_p(b);
  start();
  struct Clip {
    std::string text, entry;
  };
  for (const Clip& c : {Clip{a + "\n", a}, Clip{"  " + a + "  ", a}, Clip{"hello", ""}, Clip{"", ""}}) {
    call({"clipboard", "clear"});
    if (!c.text.empty()) call({"clipboard", "append", "--", c.text});
    const auto d = app->item_panel()._paste_path();
    EXPECT_EQ(d.text.str(), c.entry) << c.text;
    call({"destroy", d.win});
  }

  call({"clipboard", "clear"});
  const auto one = app->item_panel()._paste_path();
  const auto two = app->item_panel()._paste_path();
  // At least 500x150, and nothing cut off by that size with the fonts here.
  in().update();
  auto num = [&](const char* what, const std::string& w) { return in().call({"winfo", what, w}).to_int(); };
  EXPECT_GE(num("width", one.win), 500);
  EXPECT_GE(num("height", one.win), 150);
  EXPECT_EQ(call({"wm", "resizable", one.win}), "0 0");
  for (const std::string& w : {one.cancel_btn, one.win + ".modes"}) {
    EXPECT_LE(num("rootx", w) + num("reqwidth", w), num("rootx", one.win) + num("width", one.win)) << w;
    EXPECT_LE(num("rooty", w) + num("reqheight", w), num("rooty", one.win) + num("height", one.win)) << w;
    EXPECT_GE(num("height", w), num("reqheight", w)) << w;
  }
  EXPECT_NE(one.win, two.win);
  boxes.file_answers = {{b}};
  call({two.browse_btn, "invoke"});
  EXPECT_EQ(boxes.files.back().title, "Choose folder or cancel");
  EXPECT_EQ(two.text.str(), b);
  one.text.set(Obj(a));
  one.mode.set(Obj("contents_deep"));
  call({one.add_btn, "invoke"});
  call({two.add_btn, "invoke"});
  EXPECT_EQ(app->item_tree().items(),
            (std::vector<SelectedItem>{{a, true, "contents_deep"}, {b, true, "contents_shallow"}}));

  // Adding a path that is already an item closes the dialog and changes nothing.
  const auto again = app->item_panel()._paste_path();
  again.text.set(Obj(a));
  call({again.add_btn, "invoke"});
  EXPECT_FALSE(in().exists(again.win));
  EXPECT_EQ(app->item_tree().items().size(), 2u);
}

// An open "Add by Path" window switched to a theme shows what one opened in it
// shows: its own background and its radio buttons included, which the
// recolouring walk leaves alone.
TEST_F(ItemPanel, AddByPathFollowsAThemeSwitch) {
  start();
  const auto switch_to = [&](const std::string& theme) {
    app->change_theme(theme);
    in().try_call({"tk::MenuUnpost", app->shell().theme_menu.path()});
    in().update();
  };
  for (const char* theme : {"Light", "Ocean Dark", "Dracula"}) {
    SCOPED_TRACE(theme);
    switch_to(theme);
    const auto fresh_dialog = app->item_panel()._paste_path();
    // "Add" stands out on its green on every theme.
    EXPECT_GE(*ui::contrast_ratio(call({fresh_dialog.add_btn, "cget", "-bg"}), call({fresh_dialog.add_btn, "cget", "-fg"})),
              3.0);
    const auto fresh = testing_support::colours_shown(in(), fresh_dialog.win, true);
    call({"destroy", fresh_dialog.win});

    switch_to("Dark");
    const auto d = app->item_panel()._paste_path();
    switch_to(theme);
    EXPECT_EQ(testing_support::colour_differences(fresh, testing_support::colours_shown(in(), d.win, true)),
              std::vector<std::string>{});
    EXPECT_EQ(call({d.win + ".modes.m0", "cget", "-bg"}), std::string(ui::C().bg));
    call({"destroy", d.win});
  }
}

TEST_F(ItemPanel, ClearAllAsksThenForgetsItemsRowsAndExclusions) {
  const std::string top = disk / "top";
  mkdir_p(top);
  write_all(top + "/a", "");
  write_all(top + "/b", "");
  start();
  app->item_panel()._add_item(top, true, "contents_shallow");
  app->item_panel()._upd_counts();
  open_all();
  click(top + "/a", "#4");
  ASSERT_TRUE(app->item_tree().is_excluded(top + "/a"));

  boxes.message_answers = {"no"};
  app->item_panel()._clear_all();
  ASSERT_EQ(boxes.messages.size(), 1u);
  EXPECT_EQ(boxes.messages[0].title, "Clear All");
  EXPECT_EQ(boxes.messages[0].message, "Remove all items?");
  EXPECT_EQ(boxes.messages[0].buttons, ui::Buttons::yesno);
  EXPECT_EQ(rows().size(), 2u);

  boxes.message_answers = {"yes"};
  app->item_panel()._clear_all();
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(app->item_tree().items().empty());
  EXPECT_TRUE(app->item_tree().list().exclusions().empty());
  EXPECT_EQ(app->item_panel().tree_rows().size(), 0u);
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 0"), std::string("Folders: 0")));
  EXPECT_TRUE(overlay_shown());
  // The exclusion is forgotten: the folder lists everything again.
  app->item_panel()._add_item(top, true, "contents_shallow");
  EXPECT_EQ(rows().size(), 3u);
}

// ------------------------------------------------------------------- drops

TEST_F(ItemPanel, DropAddsExistingPathsInOrderAndCountsOnlyNewItems) {
  const std::string spaced = disk / "My Files";
  mkdir_p(spaced);
  const std::string ab = spaced + "/a b.txt", x = disk / "x.txt", braces = disk / "a{b}c d.txt",
                    accented = disk / "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt", folder = disk / "dir";
  for (const auto& f : {ab, x, braces, accented}) write_all(f, "");
  mkdir_p(folder + "/inner");
  start();

  // The data as tkdnd hands it over: a Tcl list, braces around paths with blanks.
  const std::string data = "{" + ab + "} " + x + "  " + disk.path() + "/gone";
  app->item_panel()._on_drop(Obj(data));
  EXPECT_EQ(item_paths(), (std::vector<std::string>{ab, x}));
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Added 2 via DnD");
  EXPECT_EQ(counters().first, "Files: 2");

  // Braces, blanks and non-ASCII inside one list; a folder is added itself.
  app->item_panel()._on_drop(Obj::list({braces, accented, folder, x}));
  EXPECT_EQ(item_paths(), (std::vector<std::string>{ab, x, braces, accented, folder}));
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Added 3 via DnD");
  EXPECT_EQ(app->item_tree().items().back(), (SelectedItem{folder, true, "rename"}));
  EXPECT_EQ(rows().back(), (Shown{0, "dir", "Folder", "rename", folder}));
  EXPECT_EQ(call({tree(), "item", id(accented), "-text"}), "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5.txt");

  // Nothing new: Added 0, the list unchanged.
  app->item_panel()._on_drop(Obj::list({x, disk / "gone", ""}));
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Added 0 via DnD");
  EXPECT_EQ(item_paths().size(), 5u);

  // An unbalanced brace is not a list: nothing at all happens.
  EXPECT_THROW(app->item_panel()._on_drop(Obj(x + " {" + ab)), tk::Error);
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Added 0 via DnD");
  EXPECT_EQ(item_paths().size(), 5u);
}

// The whole road through tkdnd's own procedures: the uri-list decoder (ours),
// the enter/position answers, the drop binding with %D, the hover colours.
TEST_F(ItemPanel, DropThroughTkdndBindings) {
  const std::string spaced = disk / "a b {c}.txt", odd = disk / "\xFF\xFE.bin", accented = disk / "\xC3\xA9.txt";
  for (const auto& f : {spaced, odd, accented}) write_all(f, "");
  start(true);
  const std::string dz = app->item_panel().drop_zone.path();

  // tkdnd runs a target's binding scripts after substituting its %-codes.
  auto fire = [&](const std::string& w, const char* event, const Obj& data) {
    const std::string script = call({"bind", w, event});
    EXPECT_FALSE(script.empty()) << w << event;
    const Obj cmd = in().call({"string", "map", Obj::list({"%W", w, "%D", Obj::list({data})}), script});
    return in().call({"uplevel", "#0", cmd}).str();
  };
  for (const std::string& w : {dz, tree(), app->item_panel().empty_canvas.path()}) {
    EXPECT_EQ(fire(w, "<<DropEnter>>", Obj("")), "copy") << w;
    EXPECT_EQ(fire(w, "<<DropPosition>>", Obj("")), "copy") << w;
  }
  EXPECT_EQ(call({dz, "cget", "-bg"}), "#0f4a30");
  fire(dz, "<<DropLeave>>", Obj(""));
  EXPECT_EQ(call({dz, "cget", "-bg"}), "#1a3a2a");

  // Percent-escapes are bytes of UTF-8 (or bytes that are no UTF-8 at all).
  auto uri = [](const std::string& p) {
    std::string out = "file://";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char ch : p) {
      if (std::isalnum(ch) || ch == '/' || ch == '.' || ch == '_' || ch == '-') {
        out.push_back(static_cast<char>(ch));
      } else {
        out += '%';
        out += hex[ch >> 4];
        out += hex[ch & 15];
      }
    }
    return out;
  };
  const std::string list = uri(spaced) + "\r\n" + uri(odd) + "\r\n" + uri(accented) + "\r\n";
  const Obj decoded = in().call({"::tkdnd::xdnd::_normalise_data", "text/uri-list", list});
  EXPECT_EQ(decoded.elements().size(), 3u);
  fire(dz, "<<DropEnter>>", Obj(""));
  EXPECT_EQ(fire(app->item_panel().empty_canvas.path(), "<<Drop>>", decoded), "copy");
  EXPECT_EQ(item_paths(), (std::vector<std::string>{spaced, odd, accented}));
  EXPECT_EQ(call({app->shell().status.path(), "cget", "-text"}), "Added 3 via DnD");
  EXPECT_EQ(call({dz, "cget", "-bg"}), "#1a3a2a");
  // Other types still go through tkdnd's own decoder.
  EXPECT_EQ(call({"::tkdnd::xdnd::_normalise_data", "UTF8_STRING", "plain text"}), "plain text");
}

// tkdnd hands the drag over to the window it finds under the pointer, which
// is never deeper than ".main": the panel's widgets must still get it.
TEST_F(ItemPanel, DragPositionsReachTheRegisteredWidgetUnderThePointer) {
  start(true);
  const std::string dz = app->item_panel().drop_zone.path();
  auto centre = [&](const std::string& w) {
    const int x = in().call({"winfo", "rootx", w}).to_int() + in().call({"winfo", "width", w}).to_int() / 2;
    const int y = in().call({"winfo", "rooty", w}).to_int() + in().call({"winfo", "height", w}).to_int() / 2;
    return std::make_pair(x, y);
  };
  const std::string ns = "::tkdnd::xdnd::";
  call({ns + "_HandleXdndEnter", ".", "7", Obj::list({"text/uri-list"})});
  struct Case {
    std::string over;
    const char* action;
  };
  const Case cases[] = {{dz, "copy"}, {app->item_panel().empty_canvas.path(), "copy"}, {app->item_panel().file_lbl.path(), "refuse_drop"}};
  for (const Case& c : cases) {
    const auto [x, y] = centre(c.over);
    EXPECT_EQ(call({ns + "_HandleXdndPosition", ".main", x, y, "7"}), c.action) << c.over;
    EXPECT_EQ(call({"set", ns + "_drop_target"}), std::string(c.action) == "copy" ? c.over : "") << c.over;
    // Only the zone lights up, and it goes back to rest when the drag moves on.
    EXPECT_EQ(call({dz, "cget", "-bg"}), c.over == dz ? "#0f4a30" : "#1a3a2a") << c.over;
  }
  call({ns + "_HandleXdndLeave"});
}

// ------------------------------------------------------------------- sync

// Moves still being made: while the feed is open the rows show each move it
// gives, in place (the same rows), the rows below a moved folder take its new
// path, and a tick meanwhile neither deletes nor adds rows. Once the feed is
// closed and shown, the sync looks again and the tree is a fresh listing's.
TEST_F(ItemPanel, RowsFollowAFeedOfMovesAsTheyAreMade) {
  const std::string top = disk / "top";
  mkdir_p(top + "/sub");
  for (const char* f : {"a", "b", "sub/x", "sub/y"}) write_all(top + "/" + f, "");
  start();
  items::ItemPanel& panel = app->item_panel();
  panel._add_item(top, true, "contents_deep");
  settle_rows();
  const std::string row_a = id(top + "/a"), row_b = id(top + "/b"), row_sub = id(top + "/sub"),
                    row_x = id(top + "/sub/x"), row_y = id(top + "/sub/y");
  auto feed = std::make_shared<items::MoveFeed>();
  const auto move = [&](const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename((top + "/" + from).c_str(), (top + "/" + to).c_str()), 0) << from;
    feed->add(top + "/" + from, top + "/" + to);
  };
  const auto shows = [&](const std::string& row, const std::string& path) {
    return id(top + "/" + path) == row && call({tree(), "item", row, "-text"}) == path.substr(path.rfind('/') + 1) &&
           call({tree(), "set", row, "Path"}) == top + "/" + path;
  };

  // A tick that read the disk after the first move and before the feed
  // showed it is stale: its rows would replace the moved row.
  ASSERT_EQ(::rename((top + "/a").c_str(), (top + "/a2").c_str()), 0);
  panel._sync_tree_with_fs();
  panel.follow_moves(feed);
  run_until([&] { return !panel.sync_ticking(); });
  feed->add(top + "/a", top + "/a2");
  // The entries in a folder move before the folder itself.
  move("sub/x", "sub/x2");
  run_until([&] { return shows(row_x, "sub/x2"); });
  EXPECT_TRUE(shows(row_a, "a2"));
  move("sub", "sub2");
  // Made by another program meanwhile: the sync finds it once the moves are shown.
  write_all(top + "/new", "");
  panel._sync_tree_with_fs();
  run_until([&] { return shows(row_sub, "sub2"); });
  EXPECT_TRUE(panel.showing_moves());
  EXPECT_FALSE(panel.sync_ticking());
  EXPECT_TRUE(shows(row_x, "sub2/x2"));
  EXPECT_TRUE(shows(row_y, "sub2/y"));
  EXPECT_TRUE(shows(row_b, "b"));
  EXPECT_TRUE(id(top + "/new").empty());

  feed->close();
  run_until([&] { return !panel.showing_moves(); });
  settle_rows();
  EXPECT_FALSE(id(top + "/new").empty());
  EXPECT_TRUE(shows(row_x, "sub2/x2"));
  expect_tree_of_fresh_listing({top, true, "contents_deep"});
}


// A large item removed leaves its rows to be deleted in slices, their paths
// still held meanwhile. Added again at once (one file fewer on disk), the new
// rows take those paths; a row moved onto the path only the old rows still
// hold takes it too, and keeps it once the old rows are gone. Removed again,
// the rows of the other item are still found through the shrunken index.
// Moves shown together in the order several moving threads make them: rows
// of two folders in turn, one row moved twice by way of a temporary name.
// Each row shows where its last move took it; the tree is a fresh listing's.
TEST_F(ItemPanel, RowsFollowMovesOfFoldersInTurnAndShowTheLastMoveOfEach) {
  const std::string top = disk / "top", one = top + "/one", two = top + "/two";
  mkdir_p(one);
  mkdir_p(two);
  for (const char* n : {"a", "b", "c", "d"}) {
    write_all(one + "/" + n, "");
    write_all(two + "/" + n, "");
  }
  start();
  items::ItemPanel& panel = app->item_panel();
  panel.hold_sync(true);
  panel._add_item(top, true, "contents_deep");
  settle_rows();
  const std::string row_a = id(one + "/a"), row_b = id(one + "/b");
  const std::vector<std::pair<std::string, std::string>> moves = {
      {two + "/d", two + "/d2"}, {one + "/a", one + "/t"}, {two + "/c", two + "/c2"}, {one + "/b", one + "/a"},
      {two + "/a", two + "/a2"}, {one + "/t", one + "/b"}, {one + "/c", one + "/c2"}};
  for (const auto& [from, to] : moves) ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
  panel.show_renames(moves);
  run_until([&] { return !panel.showing_moves(); });
  EXPECT_EQ(id(one + "/b"), row_a);
  EXPECT_EQ(id(one + "/a"), row_b);
  EXPECT_EQ(call({tree(), "item", row_a, "-text"}), "b");
  EXPECT_EQ(call({tree(), "item", row_b, "-text"}), "a");
  EXPECT_EQ(id(one + "/t"), "");
  expect_tree_of_fresh_listing({top, true, "contents_deep"});
  rows_match_model();
}

TEST_F(ItemPanel, MovedRowTakesAPathHeldByRowsStillBeingDeleted) {
  const std::string big = disk / "big", other = disk / "other";
  const std::set<std::string> names = make_big_and_other(big, other);
  write_all(big + "/g", "");
  start();
  items::ItemPanel& panel = app->item_panel();
  panel.set_rows_listed_at_once(SIZE_MAX);
  panel.hold_sync(true);
  panel.add_items({{other, true, "contents_shallow"}, {big, true, "contents_shallow"}});
  settle_rows();
  ASSERT_EQ(rows().size(), 3u + 4002);
  // A click on a row's delete column, without running the event loop after it.
  const auto remove = [&](const std::string& path) {
    call({tree(), "see", id(path)});
    in().update();
    const auto box = in().call({tree(), "bbox", id(path), "#4"}).strings();
    ASSERT_EQ(box.size(), 4u);
    panel._tree_click(std::stoi(box[0]) + std::stoi(box[2]) / 2, std::stoi(box[1]) + std::stoi(box[3]) / 2);
  };

  remove(big);
  ASSERT_TRUE(panel.deleting_rows());
  EXPECT_EQ(id(big + "/f7"), "");
  ASSERT_EQ(::unlink((big + "/f7").c_str()), 0);
  panel._add_item(big, true, "contents_shallow");
  ASSERT_TRUE(panel.deleting_rows());
  const std::string row_g = id(big + "/g");
  ASSERT_FALSE(row_g.empty());
  EXPECT_EQ(id(big + "/f7"), "");
  ASSERT_EQ(::rename((big + "/g").c_str(), (big + "/f7").c_str()), 0);
  panel.show_renames({{big + "/g", big + "/f7"}});
  ASSERT_FALSE(panel.showing_moves());
  ASSERT_TRUE(panel.deleting_rows()) << "the old rows went before the move";
  EXPECT_EQ(id(big + "/f7"), row_g);
  EXPECT_EQ(id(big + "/g"), "");
  settle_rows();
  EXPECT_EQ(id(big + "/f7"), row_g);
  ASSERT_NE(panel.tree_rows().path_of(row_g), nullptr);
  EXPECT_EQ(*panel.tree_rows().path_of(row_g), big + "/f7");
  EXPECT_EQ(call({tree(), "item", row_g, "-text"}), "f7");
  EXPECT_EQ(shown_below(big), names);
  for (const std::string& n : names) {
    const std::string row = id(big + "/" + n);
    const std::string* path = panel.tree_rows().path_of(row);
    ASSERT_TRUE(path) << n;
    EXPECT_EQ(*path, big + "/" + n);
  }
  rows_match_model();

  remove(big);
  settle_rows();
  EXPECT_EQ(id(big + "/f7"), "");
  EXPECT_EQ(top_paths(), std::vector<std::string>{other});
  expect_tree_of_fresh_listing({other, true, "contents_shallow"});
  rows_match_model();
}

TEST_F(ItemPanel, SyncFollowsTheDisk) {
  const std::string shallow = disk / "s", deep = disk / "d", itself = disk / "r";
  mkdir_p(shallow);
  write_all(shallow + "/d", "");
  write_all(shallow + "/keep", "");
  mkdir_p(deep + "/old");
  mkdir_p(itself);
  start();
  EXPECT_TRUE(app->item_panel().fs_sync_pending());  // armed by the window's build
  app->item_panel()._add_item(shallow, true, "contents_shallow");
  app->item_panel()._add_item(deep, true, "contents_deep");
  app->item_panel()._add_item(itself, true, "rename");
  app->item_panel()._upd_counts();
  open_all();
  click(shallow + "/keep", "#4");  // excluded, still on disk
  const auto counted = counters();

  // Nothing changed on disk: nothing changes, nothing is recounted.
  const auto before = rows();
  sync_now();
  EXPECT_EQ(rows(), before);

  for (const char* n : {"b", "a", "C"}) write_all(shallow + "/" + n, "");
  ::unlink((shallow + "/d").c_str());
  mkdir_p(shallow + "/newdir/inside");
  mkdir_p(deep + "/new/deeper");
  write_all(deep + "/new/deeper/f", "");
  write_all(itself + "/ignored", "");
  sync_now();
  EXPECT_TRUE(app->item_panel().fs_sync_pending());
  EXPECT_EQ(rows(), (std::vector<Shown>{
                        {0, "s", "Folder", "Directory", shallow},
                        {1, "C", "File", "(inside)", shallow + "/C"},
                        {1, "a", "File", "(inside)", shallow + "/a"},
                        {1, "b", "File", "(inside)", shallow + "/b"},
                        {1, "newdir", "Folder", "(inside)", shallow + "/newdir"},
                        {0, "d", "Folder", "Contents (Deep)", deep},
                        {1, "old", "Folder", "(inside)", deep + "/old"},
                        {1, "new", "Folder", "(inside)", deep + "/new"},
                        {2, "deeper", "Folder", "(inside)", deep + "/new/deeper"},
                        {3, "f", "File", "(inside)", deep + "/new/deeper/f"},
                        {0, "r", "Folder", "rename", itself},
                    }));
  EXPECT_NE(counters(), counted);
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 4"), std::string("Folders: 5")));

  // The listed folder vanishes: its rows go, the item stays, ticks go on.
  std::filesystem::remove_all(deep);
  sync_now();
  EXPECT_EQ(top_paths(), (std::vector<std::string>{shallow, deep, itself}));
  EXPECT_TRUE(in().call({tree(), "children", id(deep)}).empty());
  EXPECT_TRUE(app->item_panel().fs_sync_pending());
}

// Files another program replaced: the rows that showed them show new rows.
// The tree is what a listing shows; the row selected before is not selected
// any more, a folder's row starts closed whatever the row showed before, and
// rows no new row took leave the widget.
TEST_F(ItemPanel, RowsOfFilesReplacedOutsideShowTheNewOnesAndLeaveNothingBehind) {
  const std::string top = disk / "top";
  mkdir_p(top);
  for (const char* n : {"a", "b", "c", "d", "e"}) write_all(top + "/" + n, "");
  start();
  items::ItemPanel& panel = app->item_panel();
  panel._add_item(top, true, "contents_deep");
  settle_rows();
  open_all();  // the files' rows too, as the keys can leave them
  std::vector<std::string> old_ids;
  for (const char* n : {"a", "b", "c", "e"}) old_ids.push_back(id(top + "/" + n));
  click(top + "/b", "#0");
  ASSERT_EQ(call({tree(), "selection"}), old_ids[1]);

  for (const char* n : {"a", "b", "c", "e"}) ::unlink((top + "/" + n).c_str());
  mkdir_p(top + "/new");
  write_all(top + "/new/inner", "");
  write_all(top + "/z", "");
  sync_now();
  settle_rows();

  EXPECT_EQ(rows(), (std::vector<Shown>{
                        {0, "top", "Folder", "Contents (Deep)", top},
                        {1, "d", "File", "(inside)", top + "/d"},
                        {1, "new", "Folder", "(inside)", top + "/new"},
                        {2, "inner", "File", "(inside)", top + "/new/inner"},
                        {1, "z", "File", "(inside)", top + "/z"},
                    }));
  rows_match_model();
  EXPECT_FALSE(in().call({tree(), "item", id(top + "/new"), "-open"}).to_bool());
  EXPECT_EQ(call({tree(), "selection"}), "");
  const std::string focus = call({tree(), "focus"});
  EXPECT_TRUE(focus.empty() || focus == id(top + "/d")) << focus;
  // Of the four rows gone, three show the new rows; the fourth is deleted.
  const std::set<std::string> now = {id(top + "/new"), id(top + "/new/inner"), id(top + "/z")};
  int kept = 0;
  for (const std::string& r : old_ids) {
    if (!in().call({tree(), "exists", r}).to_bool()) continue;
    ++kept;
    EXPECT_TRUE(now.contains(r)) << r;
  }
  EXPECT_EQ(kept, 3);
  EXPECT_FALSE(panel.deleting_rows());
}

// One change takes out a file row, then the folder above it and another
// folder: together more rows than leave at once. The file's row becomes a
// spare; a new row elsewhere takes it, and the rows that leave with the
// folders later do not take it along.
TEST_F(ItemPanel, ASpareTakenBeforeItsOldFolderIsDeletedStaysShown) {
  start();
  const std::string t = ".spare_tree";
  call({"ttk::treeview", t, "-columns", "Type Mode Path del"});
  items::TreeRows rows(in(), t);
  const auto row = [](std::string path, std::string parent, int depth, bool dir) {
    items::Row r;
    r.name = path.substr(path.rfind('/') + 1);
    r.path = std::move(path);
    r.parent = std::move(parent);
    r.depth = depth;
    r.is_dir = dir;
    if (depth == 0) r.mode_text = "Directory";
    return r;
  };
  items::TreeChange listed;
  listed.added.push_back(row("/big", "", 0, true));
  for (int i = 0; i < 600; ++i) listed.added.push_back(row("/big/f" + std::to_string(i), "/big", 1, false));
  listed.added.push_back(row("/big2", "", 0, true));
  for (int i = 0; i < 600; ++i) listed.added.push_back(row("/big2/f" + std::to_string(i), "/big2", 1, false));
  listed.added.push_back(row("/other", "", 0, true));
  rows.apply(listed);

  items::TreeChange change;
  change.deleted = {"/big/f7", "/big", "/big2"};
  change.added.push_back(row("/other/n", "/other", 1, false));
  rows.apply(change);
  const std::string n = rows.id_of("/other/n");
  ASSERT_FALSE(n.empty());
  while (rows.detached() || rows.spares() > 0) {
    rows.let_spares_go();
    rows.delete_some(100000);
  }
  EXPECT_EQ(call({t, "children", rows.id_of("/other")}), n);
  EXPECT_EQ(call({t, "item", n, "-text"}), "n");
  EXPECT_EQ(call({t, "children", ""}), rows.id_of("/other"));
  EXPECT_EQ(rows.size(), 2u);
}

// A tick applies what it found in slices, the window handling events in
// between. What changes meanwhile, on disk or in the items, is not lost.
TEST_F(ItemPanel, ChangesWhileATickAppliesItsSlicesAreNotLost) {
  const std::string big = disk / "big", other = disk / "other";
  mkdir_p(big);
  mkdir_p(other);
  start();
  items::ItemPanel& panel = app->item_panel();
  panel._add_item(big, true, "contents_shallow");
  std::set<std::string> names;
  for (int i = 0; i < 4000; ++i) {
    names.insert("f" + std::to_string(i));
    write_all(big + "/f" + std::to_string(i), "");
  }
  panel._sync_tree_with_fs();
  run_until([&] { return panel.tree_rows().size() > 1 || !panel.fs_sync_running(); });
  ASSERT_TRUE(panel.fs_sync_running()) << "the tick was applied in one slice";
  EXPECT_LT(panel.tree_rows().size(), 4001u);
  // The disk changes, and an item is added, between two slices.
  write_all(big + "/late", "");
  names.insert("late");
  ::unlink((big + "/f17").c_str());
  names.erase("f17");
  panel._add_item(other, true, "rename");
  run_until([&] { return !panel.fs_sync_running(); });
  sync_now();
  open_all();
  std::set<std::string> shown;
  for (const Shown& r : rows())
    if (r.depth == 1) shown.insert(r.path.substr(big.size() + 1));
  EXPECT_EQ(shown, names);
  EXPECT_EQ(top_paths(), (std::vector<std::string>{big, other}));
  EXPECT_EQ(counters().first, "Files: 4000");
}

// A folder with more rows than are listed at once is read on the background
// thread and its rows arrive in slices: the rows, their order, what is left
// out and the counters are those of an add at once.
TEST_F(ItemPanel, FoldersAddedInTheBackgroundGiveTheRowsOfAnAddAtOnce) {
  const std::string top = disk / "top", other = disk / "other";
  mkdir_p(top + "/A/deeper");
  write_all(top + "/A/deeper/z.txt", "");
  write_all(top + "/A/in.txt", "");
  write_all(top + "/a.txt", "");
  write_all(top + "/_x", "");
  write_all(top + "/gone.txt", "");
  std::filesystem::create_directory_symlink(top, top + "/A/loop");    // back up: sealed
  std::filesystem::create_directory_symlink(top + "/A", top + "/toA");  // a second way in: sealed
  mkdir_p(other);
  write_all(other + "/o", "");
  start();
  items::ItemPanel& panel = app->item_panel();
  // Two exclusions, which stay while the items are replaced.
  panel._add_item(top, true, "contents_deep");
  open_all();
  click(top + "/gone.txt", "#4");
  click(top + "/A/deeper", "#4");
  ASSERT_TRUE(app->item_tree().is_excluded(top + "/A/deeper"));

  struct Case {
    const char* what;
    std::vector<SelectedItem> items;
    size_t added;
  };
  const Case cases[] = {
      {"deep, with link loops", {{top, true, "contents_deep"}}, 1},
      {"shallow", {{top, true, "contents_shallow"}}, 1},
      {"items inside a listing, and a duplicate",
       {{top, true, "contents_deep"}, {top + "/A", true, "contents_shallow"}, {top + "/a.txt", false, "rename"},
        {other, true, "contents_deep"}, {top, true, "rename"}},
       4},
      {"a listing around an earlier item", {{top + "/A", true, "contents_deep"}, {top, true, "contents_deep"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.replace_items({});
    panel.set_rows_listed_at_once(SIZE_MAX);
    EXPECT_EQ(panel.add_items(c.items), c.added);
    panel._upd_counts();
    ASSERT_FALSE(panel.adding());
    const std::vector<Shown> want = rows();
    const auto counted = counters();
    // Every path is shown once, and the widget has the model's rows.
    std::set<std::string> paths;
    for (const Shown& r : want) paths.insert(r.path);
    EXPECT_EQ(paths.size(), want.size());
    EXPECT_EQ(want.size(), app->item_tree().row_count());

    panel.replace_items({});
    panel.set_rows_listed_at_once(0);
    EXPECT_EQ(panel.add_items(c.items), c.added);
    panel._upd_counts();
    EXPECT_TRUE(panel.adding());
    run_until([&] { return !panel.adding(); });
    EXPECT_EQ(rows(), want);
    EXPECT_EQ(counters(), counted);
    EXPECT_EQ(panel.tree_rows().size(), app->item_tree().row_count());
  }
}

// While the rows of an add arrive, a sync tick, the same add again, another
// add, a new file, removing the item or Clear All lose and double nothing.
TEST_F(ItemPanel, ChangesWhileRowsOfAnAddArriveAreNotLostOrDoubled) {
  const std::string big = disk / "big", other = disk / "other";
  std::set<std::string> names = make_big_and_other(big, other);
  start();
  items::ItemPanel& panel = app->item_panel();
  panel.set_rows_listed_at_once(0);
  const auto first_rows_arrive = [&] {
    run_until([&] { return panel.tree_rows().size() > 1 || !panel.adding(); });
    ASSERT_TRUE(panel.adding()) << "all rows came in one slice";
    EXPECT_LT(panel.tree_rows().size(), 4001u);
  };
  const auto shown_below = [&](const std::string& folder) {
    std::set<std::string> out;
    for (const Shown& r : rows())
      if (r.depth == 1 && r.path.starts_with(folder + "/")) out.insert(r.path.substr(folder.size() + 1));
    return out;
  };

  // A tick is under way when the add starts; the same folder is added twice.
  panel._sync_tree_with_fs();
  EXPECT_EQ(panel.add_items({{big, true, "contents_shallow"}}), 1u);
  EXPECT_EQ(panel.add_items({{big, true, "contents_shallow"}}), 0u);
  first_rows_arrive();
  // Between two slices: a new file, a tick, another add.
  write_all(big + "/late", "");
  names.insert("late");
  panel._sync_tree_with_fs();
  EXPECT_EQ(panel.add_items({{other, true, "contents_shallow"}}), 1u);
  panel._upd_counts();
  run_until([&] { return !panel.fs_sync_running(); });
  sync_now();
  EXPECT_EQ(shown_below(big), names);
  EXPECT_EQ(shown_below(other), (std::set<std::string>{"o1", "o2"}));
  EXPECT_EQ(top_paths(), (std::vector<std::string>{big, other}));
  EXPECT_EQ(rows().size(), 4005u);
  EXPECT_EQ(panel.tree_rows().size(), app->item_tree().row_count());
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 4003"), std::string("Folders: 0")));

  // The item removed while its rows arrive: none are left.
  boxes.message_answers = {"yes"};
  panel._clear_all();
  panel._add_item(big, true, "contents_shallow");
  first_rows_arrive();
  click(big, "#4");
  run_until([&] { return !panel.fs_sync_running(); });
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(app->item_tree().row_count(), 0u);
  EXPECT_EQ(panel.tree_rows().size(), 0u);
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 0"), std::string("Folders: 0")));
  EXPECT_TRUE(overlay_shown());

  // Clear All before any row came, then removed and added again before its
  // rows came: the rows are there once.
  panel._add_item(big, true, "contents_shallow");
  boxes.message_answers = {"yes"};
  panel._clear_all();
  run_until([&] { return !panel.fs_sync_running(); });
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(overlay_shown());
  panel._add_item(big, true, "contents_deep");
  click(big, "#4");
  panel._add_item(big, true, "contents_shallow");
  panel._upd_counts();
  run_until([&] { return !panel.fs_sync_running(); });
  EXPECT_EQ(shown_below(big), names);
  EXPECT_EQ(rows().size(), 4002u);
  EXPECT_EQ(panel.tree_rows().size(), app->item_tree().row_count());
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 4001"), std::string("Folders: 0")));
}

// Many rows going (a removed item, Clear All, replaced items) leave the items
// at once and the widget a slice at a time, out of sight meanwhile. Adds,
// ticks, new files and replaced items arriving in between lose and double
// nothing, and no row of the old ones is left in the widget.
TEST_F(ItemPanel, RowsLeavingInSlicesAndReplacedItemsLoseAndDoubleNothing) {
  const std::string big = disk / "big", other = disk / "other", third = disk / "third";
  std::set<std::string> names = make_big_and_other(big, other);
  mkdir_p(third);
  write_all(third + "/t", "");
  start();
  items::ItemPanel& panel = app->item_panel();
  const auto settle = [&] { settle_rows(); };
  // Ids of rows that went: once the slices are done the widget has none of them.
  const auto ids_below = [&](const std::string& folder) {
    std::vector<std::string> out;
    for (const char* n : {"f0", "f1999", "f3999"}) out.push_back(id(folder + "/" + n));
    out.push_back(id(folder));
    return out;
  };
  const auto none_left = [&](const std::vector<std::string>& gone) {
    for (const auto& r : gone) EXPECT_EQ(call({tree(), "exists", r}), "0") << r;
  };
  const auto whole = [&] { rows_match_model(); };

  // The large item removed beside another: gone from sight at once; then,
  // while its rows leave the widget, it is added again, a file appears and a
  // tick runs.
  panel.add_items({{big, true, "contents_shallow"}, {other, true, "contents_shallow"}});
  panel._upd_counts();
  settle();
  std::vector<std::string> gone = ids_below(big);
  {
    // The click without running the event loop after it.
    call({tree(), "see", gone.back()});
    in().update();
    const auto box = in().call({tree(), "bbox", gone.back(), "#4"}).strings();
    ASSERT_EQ(box.size(), 4u);
    panel._tree_click(std::stoi(box[0]) + std::stoi(box[2]) / 2, std::stoi(box[1]) + std::stoi(box[3]) / 2);
  }
  EXPECT_TRUE(panel.deleting_rows());
  EXPECT_EQ(top_paths(), std::vector<std::string>{other});
  EXPECT_EQ(rows().size(), 3u);
  EXPECT_EQ(panel.tree_rows().size(), 3u);
  EXPECT_EQ(panel.tree_rows().path_of(gone[0]), nullptr);
  EXPECT_EQ(counters().first, "Files: 2");
  panel.set_rows_listed_at_once(0);
  panel._add_item(big, true, "contents_shallow");
  write_all(big + "/late", "");
  names.insert("late");
  panel._sync_tree_with_fs();
  panel._upd_counts();
  settle();
  sync_now();
  EXPECT_EQ(shown_below(big), names);
  EXPECT_EQ(top_paths(), (std::vector<std::string>{other, big}));
  whole();
  none_left(gone);
  EXPECT_EQ(counters().first, "Files: 4003");

  // Clear All: empty at once; an add and a tick while the rows leave.
  gone = ids_below(big);
  boxes.message_answers = {"yes"};
  panel._clear_all();
  EXPECT_TRUE(panel.deleting_rows());
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(panel.tree_rows().size(), 0u);
  EXPECT_EQ(counters(), std::make_pair(std::string("Files: 0"), std::string("Folders: 0")));
  EXPECT_TRUE(overlay_shown());
  panel._add_item(other, true, "contents_shallow");
  panel._sync_tree_with_fs();
  panel._upd_counts();
  settle();
  EXPECT_EQ(top_paths(), std::vector<std::string>{other});
  whole();
  none_left(gone);

  // Replaced items give what replacing them at once gives, also while the old
  // rows leave and the new ones arrive, with an add coming behind.
  const std::vector<SelectedItem> list = {
      {big, true, "contents_shallow"}, {big + "/f7", false, "rename"}, {other, true, "contents_deep"}};
  panel.set_rows_listed_at_once(SIZE_MAX);
  panel.replace_items(list);
  panel.add_items({{third, true, "contents_shallow"}});
  panel._upd_counts();
  settle();
  const std::vector<Shown> want = rows();
  const auto counted = counters();
  ASSERT_EQ(want.size(), 1u + 4000 + 1 + 3 + 2);

  panel.set_rows_listed_at_once(0);
  gone = ids_below(big);
  panel.replace_items(list);
  // The items are all there at once, the rows follow.
  EXPECT_EQ(item_paths(), (std::vector<std::string>{big, big + "/f7", other}));
  EXPECT_TRUE(panel.adding());
  EXPECT_TRUE(panel.deleting_rows());
  EXPECT_EQ(panel.add_items({{third, true, "contents_shallow"}, {other, true, "rename"}}), 1u);
  run_until([&] { return panel.tree_rows().size() > 10 || !panel.adding(); });
  panel._sync_tree_with_fs();
  settle();
  EXPECT_EQ(rows(), want);
  EXPECT_EQ(counters(), counted);
  whole();
  none_left(gone);

  // Replaced again before any listing came: the rows are there once.
  panel.replace_items(list);
  panel.replace_items(list);
  panel.add_items({{third, true, "contents_shallow"}});
  settle();
  EXPECT_EQ(rows(), want);
  whole();
}

// A large subtree going (an excluded listed folder, a removed item) while a
// tick applies its slices or an add's rows arrive: nothing of the tick or the
// add is lost, and the widget equals the items after each.
TEST_F(ItemPanel, LargeRemovalsWhileRowsComeLoseNothing) {
  const std::string big = disk / "big", other = disk / "other", outer = disk / "outer", wide = disk / "wide";
  const std::set<std::string> names = make_big_and_other(big, other);
  mkdir_p(outer + "/inner");
  mkdir_p(wide);
  write_all(outer + "/x", "");
  for (int i = 0; i < 3000; ++i) {
    write_all(outer + "/inner/g" + std::to_string(i), "");
    write_all(wide + "/w" + std::to_string(i), "");
  }
  ::rename(big.c_str(), (disk / "big.later").c_str());
  mkdir_p(big);
  start();
  items::ItemPanel& panel = app->item_panel();
  const auto settle = [&] { settle_rows(); };
  const auto whole = [&] { rows_match_model(); };
  panel.add_items({{outer, true, "contents_deep"}, {big, true, "contents_shallow"}});
  settle();
  ASSERT_EQ(rows().size(), 3003u + 1);
  const std::string inner_row = id(outer + "/inner"), inner_file = id(outer + "/inner/g5");
  // Clicks on the delete column without running the event loop (no slice
  // runs between finding the cell and the click).
  const auto delete_cell = [&](const std::string& path) {
    call({tree(), "see", id(path)});
    in().update();
    const auto box = in().call({tree(), "bbox", id(path), "#4"}).strings();
    EXPECT_EQ(box.size(), 4u);
    return box.size() == 4 ? std::make_pair(std::stoi(box[0]) + std::stoi(box[2]) / 2,
                                            std::stoi(box[1]) + std::stoi(box[3]) / 2)
                           : std::make_pair(-1, -1);
  };
  call({tree(), "item", id(outer), "-open", 1});
  const auto inner_cell = delete_cell(outer + "/inner");

  // 4000 files appear in "big" and a tick applies them in slices; between two
  // slices the listed folder "inner" is excluded by its delete column.
  ::rmdir(big.c_str());
  ::rename((disk / "big.later").c_str(), big.c_str());
  panel._sync_tree_with_fs();
  run_until([&] { return panel.tree_rows().size() > 3004 || !panel.fs_sync_running(); });
  ASSERT_TRUE(panel.fs_sync_running()) << "the tick was applied in one slice";
  panel._tree_click(inner_cell.first, inner_cell.second);
  EXPECT_EQ(panel.tree_rows().path_of(inner_file), nullptr);
  EXPECT_EQ(shown_below(outer), std::set<std::string>{"x"});
  settle();
  sync_now();
  EXPECT_EQ(shown_below(big), names);
  EXPECT_EQ(shown_below(outer), std::set<std::string>{"x"});
  whole();
  EXPECT_EQ(call({tree(), "exists", inner_row}), "0");
  EXPECT_EQ(counters().first, "Files: 4001");

  // An add's rows arrive in slices; between two of them the large item "big"
  // is removed.
  const auto big_cell = delete_cell(big);
  panel.set_rows_listed_at_once(0);
  panel._add_item(other, true, "contents_shallow");
  panel._add_item(wide, true, "contents_shallow");
  run_until([&] { return panel.tree_rows().size() > 4007 || !panel.adding(); });
  ASSERT_TRUE(panel.adding()) << "all rows came in one slice";
  panel._tree_click(big_cell.first, big_cell.second);
  EXPECT_EQ(panel.tree_rows().id_of(big), "");
  panel._upd_counts();
  settle();
  sync_now();
  EXPECT_EQ(top_paths(), (std::vector<std::string>{outer, other, wide}));
  EXPECT_EQ(shown_below(wide).size(), 3000u);
  whole();
  EXPECT_EQ(counters().first, "Files: 3003");
}

// Items replaced (a workspace opened, a change state restored) between two
// slices of an add, of a sync tick or of renames being shown: the rows are
// then those of the same items replaced on an idle panel, every name on disk
// is shown once, and the widget, its mirror and the model agree.
TEST_F(ItemPanel, ItemsReplacedBetweenSlicesGiveTheRowsOfAReplaceAtRest) {
  const std::string big = disk / "big", other = disk / "other";
  make_big_and_other(big, other);
  start();
  items::ItemPanel& panel = app->item_panel();
  const std::vector<SelectedItem> list = {{other, true, "contents_shallow"}, {big, true, "contents_shallow"}};
  const auto on_disk = [&] {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(big)) out.insert(e.path().filename().string());
    return out;
  };
  // Each starts slices of its kind on `big` and returns with some of them still to run.
  struct Case {
    const char* what;
    std::function<void()> start_slices;
  };
  const Case cases[] = {
      {"an add's rows arriving",
       [&] {
         panel.set_rows_listed_at_once(0);
         panel._add_item(big, true, "contents_shallow");
         run_until([&] { return panel.tree_rows().size() > 1 || !panel.adding(); });
         ASSERT_TRUE(panel.adding()) << "all rows came in one slice";
       }},
      {"a tick applying what it found",
       [&] {
         panel._add_item(big, true, "contents_shallow");
         settle_rows();
         for (int i = 0; i < 3000; ++i) write_all(big + "/n" + std::to_string(i), "");
         const size_t before = panel.tree_rows().size();
         panel._sync_tree_with_fs();
         run_until([&] { return panel.tree_rows().size() > before || !panel.fs_sync_running(); });
         ASSERT_TRUE(panel.fs_sync_running()) << "the tick was applied in one slice";
       }},
      {"renames being shown",
       [&] {
         panel._add_item(big, true, "contents_shallow");
         settle_rows();
         // Moves still being made: the last ones come once some are shown.
         auto feed = std::make_shared<items::MoveFeed>();
         panel.follow_moves(feed);
         const std::set<std::string> names = on_disk();
         for (const std::string& name : names) {
           ASSERT_EQ(::rename((big + "/" + name).c_str(), (big + "/r" + name).c_str()), 0);
           if (name != *names.begin()) feed->add(big + "/" + name, big + "/r" + name);
         }
         run_until([&] { return id(big + "/rf1").size() > 0; });
         feed->add(big + "/" + *names.begin(), big + "/r" + *names.begin());
         feed->close();
         ASSERT_TRUE(panel.fs_sync_running()) << "the renames were shown in one slice";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel.set_rows_listed_at_once(SIZE_MAX);
    panel.replace_items({});
    settle_rows();
    c.start_slices();
    if (HasFatalFailure()) return;
    panel.set_rows_listed_at_once(2000);
    panel.replace_items(list);
    EXPECT_EQ(item_paths(), (std::vector<std::string>{other, big}));
    settle_rows();
    sync_now();
    const std::vector<Shown> got = rows();
    const auto counted = counters();
    EXPECT_EQ(shown_below(big), on_disk());
    rows_match_model();

    panel.set_rows_listed_at_once(SIZE_MAX);
    panel.replace_items(list);
    settle_rows();
    EXPECT_EQ(rows(), got);
    EXPECT_EQ(counters(), counted);
    rows_match_model();
  }
}

// Rows that go out of sight in a large removal leave the selection and the
// keyboard focus at once: the keys and a shift-click that follow act on rows
// the user sees, never on hidden ones.
TEST_F(ItemPanel, RowsGoingOutOfSightLeaveTheSelectionAndFocus) {
  const std::string big = disk / "big", other = disk / "other";
  make_big_and_other(big, other);
  start();
  items::ItemPanel& panel = app->item_panel();
  panel.add_items({{big, true, "contents_shallow"}, {other, true, "contents_shallow"}});
  run_until([&] { return !panel.fs_sync_running(); });
  const auto selected = [&] { return in().call({tree(), "selection"}).strings(); };
  const auto focus = [&] { return call({tree(), "focus"}); };

  // The item removed by its delete column, with rows below it and beside it
  // selected and the focus on a row below it.
  call({tree(), "see", id(big)});
  in().update();
  const auto box = in().call({tree(), "bbox", id(big), "#4"}).strings();
  ASSERT_EQ(box.size(), 4u);
  call({tree(), "selection", "set", Obj::list({id(big + "/f5"), id(other + "/o1"), id(big)})});
  call({tree(), "focus", id(big + "/f10")});
  panel._tree_click(std::stoi(box[0]) + std::stoi(box[2]) / 2, std::stoi(box[1]) + std::stoi(box[3]) / 2);
  ASSERT_TRUE(panel.deleting_rows());
  EXPECT_EQ(selected(), std::vector<std::string>{id(other + "/o1")});
  EXPECT_EQ(focus(), "");
  // The arrow key, then a shift-click on o2, before the rows have left the widget.
  call({"ttk::treeview::Keynav", tree(), "down"});
  EXPECT_EQ(selected(), std::vector<std::string>{id(other + "/o1")});
  call({"ttk::treeview::SelectOp", tree(), id(other + "/o2"), "extend"});
  EXPECT_EQ(selected(), std::vector<std::string>{id(other + "/o2")});
  run_until([&] { return !panel.deleting_rows(); });
  EXPECT_EQ(selected(), std::vector<std::string>{id(other + "/o2")});
  EXPECT_EQ(focus(), id(other + "/o2"));

  // Clear All with rows selected and the focus on one.
  panel.add_items({{big, true, "contents_shallow"}});
  run_until([&] { return !panel.fs_sync_running(); });
  call({tree(), "selection", "set", Obj::list({id(big + "/f5"), id(other)})});
  call({tree(), "focus", id(big + "/f5")});
  boxes.message_answers = {"yes"};
  panel._clear_all();
  ASSERT_TRUE(panel.deleting_rows());
  EXPECT_TRUE(selected().empty());
  EXPECT_EQ(focus(), "");
  call({"ttk::treeview::Keynav", tree(), "down"});
  EXPECT_EQ(focus(), "");
  run_until([&] { return !panel.deleting_rows(); });
  EXPECT_TRUE(selected().empty());
}

TEST_F(ItemPanel, FailedTickIsLoggedAndStillArmsTheNext) {
  mkdir_p(disk / "s");
  start();
  app->item_panel()._add_item(disk / "s", true, "contents_shallow");
  // The widget refuses the new row: the tick fails.
  call({"destroy", tree()});
  write_all(disk / "s/new", "");
  testing::internal::CaptureStderr();
  sync_now();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("file-system sync"), std::string::npos) << err;
  EXPECT_TRUE(app->item_panel().fs_sync_pending());
}

// Whoever follows the items hears of every change once, and of nothing else.
TEST_F(ItemPanel, EveryChangeOfTheItemsIsAnnouncedOnce) {
  const std::string top = disk / "top";
  mkdir_p(top);
  write_all(top + "/a", "");
  write_all(disk / "f", "");
  start();
  items::ItemPanel& panel = app->item_panel();
  ASSERT_EQ(&panel.model(), &app->item_tree());
  tk::Lifetime life;
  int heard = 0;
  panel.items_changed.connect(life.guard(), [&] { ++heard; });

  EXPECT_EQ(panel.add_items({{top, true, "contents_shallow"}, {disk / "f", false, "rename"}}), 2u);
  EXPECT_EQ(heard, 1);
  panel._add_item(disk / "f", false, "rename");  // already there
  EXPECT_EQ(heard, 1);
  open_all();
  click(top + "/a", "#4");
  EXPECT_EQ(heard, 2);
  sync_now();  // nothing changed on disk
  EXPECT_EQ(heard, 2);
  write_all(top + "/b", "");
  sync_now();
  EXPECT_EQ(heard, 3);

  // Replacing the items keeps the exclusions and recounts.
  panel.replace_items({{top, true, "contents_shallow"}});
  EXPECT_EQ(heard, 4);
  EXPECT_EQ(item_paths(), std::vector<std::string>{top});
  EXPECT_TRUE(app->item_tree().is_excluded(top + "/a"));
  EXPECT_EQ(counters().first, "Files: 1");
  EXPECT_EQ(panel.tree_rows().size(), 2u);

  boxes.message_answers = {"no", "yes"};
  panel._clear_all();
  EXPECT_EQ(heard, 4);
  panel._clear_all();
  EXPECT_EQ(heard, 5);
}

// -------------------------------------------------------------- hostile names

TEST_F(ItemPanel, NamesThatLookLikeTclAreShownAndRemovedAsThemselves) {
  const std::string top = disk / "t";
  mkdir_p(top);
  const std::vector<std::string> names = {"a [b] {c} $d", "[set ::pwned 1]", "line\nbreak", "{", "back\\slash",
                                          "\xF0\x9F\x98\x80 smile"};
  for (const auto& n : names) write_all(top + "/" + n, "");
  start();
  app->item_panel()._add_item(top, true, "contents_shallow");
  for (const auto& n : names) app->item_panel()._add_item(top + "/" + n, false, "rename");
  app->item_panel()._upd_counts();
  open_all();
  for (const auto& n : names) {
    const std::string item = top + "/" + n;
    ASSERT_FALSE(id(item).empty()) << n;
    EXPECT_EQ(call({tree(), "item", id(item), "-text"}), tk::display_text(n));
  }
  EXPECT_EQ(call({"info", "exists", "::pwned"}), "0");

  // The items took their paths over from the listing; each goes with a click.
  for (const auto& n : names) click(top + "/" + n, "#4");
  EXPECT_EQ(item_paths(), std::vector<std::string>{top});
  // Listed again once they are no items of their own? Not before the next tick.
  sync_now();
  open_all();
  for (const auto& n : names) {
    ASSERT_FALSE(id(top + "/" + n).empty()) << n;
    EXPECT_EQ(*app->item_panel().tree_rows().path_of(id(top + "/" + n)), top + "/" + n);
  }
  // Excluding them by clicks leaves exactly the exclusions of their paths.
  for (const auto& n : names) click(top + "/" + n, "#4");
  for (const auto& n : names) EXPECT_TRUE(app->item_tree().list().exclusions().contains(top + "/" + n)) << n;
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(call({"info", "exists", "::pwned"}), "0");
}

}  // namespace
