#include "items/preview_window.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "items/preview_marks.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "items/rename_log.h"
#include "items/targets.h"
#include "ui/dialogs.h"
#include "ui/icon.h"
#include "ui/recolour.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace items {
namespace {

using tk::Obj;

using ui::str;

// The fixed marking colours: background, foreground.
constexpr const char* kDel[] = {"#5a1d1d", "#ffaaaa"};
constexpr const char* kAdd[] = {"#1d5a28", "#aaffaa"};
constexpr const char* kDelHigh[] = {"#7d2828", "#ffffff"};
constexpr const char* kAddHigh[] = {"#287d3a", "#ffffff"};

std::shared_ptr<PreviewWindow>& current() {
  static std::shared_ptr<PreviewWindow> instance;
  return instance;
}

// A run of a name as one line of a pane shows it: what display_text makes of
// it, with line breaks (legal in names) written out so that line k of a pane
// always stands for pair k.
void append_shown(std::string& out, std::string_view run) {
  bool plain = true;
  for (char c : run) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.append(run);
    return;
  }
  for (char c : tk::display_text(run)) {
    if (c == '\n')
      out += "\\x0A";
    else if (c == '\r')
      out += "\\x0D";
    else
      out += c;
  }
}

}  // namespace

// What one pane shows: all its lines as one text, and the ranges (line and
// character of both ends) of its marked runs, per tag. Filling a pane is then
// one insert and one tag command per few thousand runs, which costs Tk far
// less than inserting tagged runs piece by piece.
class PaneText {
 public:
  // The tags a run can carry: the pane's difference mark, or the error colour
  // of a line whose new name will be refused.
  enum Tag { none = -1, marked = 0, refused = 1 };

  void run(std::string_view text, Tag tag) {
    const size_t from = col_;
    const size_t at = text_.size();
    append_shown(text_, text);
    // Tk counts characters: every byte that does not continue a UTF-8 sequence.
    for (size_t i = at; i < text_.size(); ++i) col_ += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
    if (tag == none || col_ == from) return;
    Ranges& r = ranges_[tag];
    if (r.open_end == from && r.open_line == line_) {
      r.bounds.back().col = col_;  // joins the run of this tag just before
    } else {
      r.bounds.push_back({line_, col_of(from)});
      r.bounds.push_back({line_, col_of(col_)});
    }
    r.open_line = line_;
    r.open_end = col_;
  }
  explicit PaneText(size_t first_line = 0) : line_(static_cast<uint32_t>(first_line)) {}
  void end_line() {
    text_ += '\n';
    ++line_;
    col_ = 0;
  }
  // Puts the text at the end of `pane` and marks its runs with `mark_tag` and
  // "refused".
  void write(tk::Interp& in, const std::string& pane, const char* mark_tag) const {
    if (!text_.empty()) in.call({pane, "insert", "end", text_});
    const char* names[2] = {mark_tag, "refused"};
    std::vector<Obj> words;
    for (int t = 0; t < 2; ++t) {
      const std::vector<Bound>& bounds = ranges_[t].bounds;
      for (size_t i = 0; i < bounds.size();) {
        words.clear();
        words.emplace_back(pane);
        words.emplace_back("tag");
        words.emplace_back("add");
        words.emplace_back(names[t]);
        for (size_t n = 0; n < kRangesPerCommand && i < bounds.size(); ++n, i += 2) {
          words.push_back(index(bounds[i]));
          words.push_back(index(bounds[i + 1]));
        }
        in.call(words);
      }
    }
  }

 private:
  // A place in the pane: line (counted from 0) and character.
  struct Bound {
    uint32_t line, col;
  };
  static uint32_t col_of(size_t col) { return static_cast<uint32_t>(col); }
  // Tk's "line.char" index of `b`; Tk counts lines from 1.
  static Obj index(Bound b) {
    char buf[32];  // two numbers of at most 10 digits and the dot
    char* dot = std::to_chars(buf, buf + 12, b.line + 1).ptr;
    *dot = '.';
    char* end = std::to_chars(dot + 1, buf + sizeof buf, b.col).ptr;
    return Obj(std::string_view(buf, static_cast<size_t>(end - buf)));
  }
  static constexpr size_t kRangesPerCommand = 4096;
  struct Ranges {
    std::vector<Bound> bounds;
    // Where the last range ends, so that a run right after it extends it.
    size_t open_line = SIZE_MAX, open_end = SIZE_MAX;
  };
  std::string text_;
  Ranges ranges_[2];
  uint32_t line_ = 0;  // counted from 0; Tk counts from 1
  size_t col_ = 0;
};

// Both panes' lines for pairs [first, first + lines) of the data.
struct PaneBlock {
  size_t lines = 0;
  PaneText left, right;
  void write(tk::Interp& in, const std::string& bef, const std::string& aft) const {
    left.write(in, bef, "del");
    right.write(in, aft, "add");
  }
};

struct PreviewLines {
  std::vector<PaneBlock> blocks;  // block k starts at pair k * kBlockLines
  PreviewCounts counts;           // the counts above the panes
};

// Lines [from, to) of both panes.
static PaneBlock pane_block(const std::vector<RenamePair>& pairs, size_t from, size_t to) {
  PaneBlock b{to - from, PaneText(from), PaneText(from)};
  std::vector<MarkedRun> runs_b, runs_a;
  for (size_t i = from; i < to; ++i) {
    const RenamePair& p = pairs[i];
    if (p.changed() && !p.problem.empty()) {
      // A name the run will refuse, shown as the rules made it: an empty
      // name stays empty, "a/b.txt" stays whole.
      b.left.run(split_path(p.before).name, PaneText::refused);
      b.right.run(new_name_of(p), PaneText::refused);
    } else {
      mark_names(split_path(p.before).name, new_name_of(p), runs_b, runs_a);
      for (const MarkedRun& r : runs_b) b.left.run(r.text, r.mark != Mark::none ? PaneText::marked : PaneText::none);
      for (const MarkedRun& r : runs_a) b.right.run(r.text, r.mark != Mark::none ? PaneText::marked : PaneText::none);
    }
    b.left.end_line();
    b.right.end_line();
  }
  return b;
}

std::shared_ptr<const PreviewLines> preview_lines(const PreviewData& data, unsigned threads) {
  auto out = std::make_shared<PreviewLines>();
  const size_t n = data.pairs.size();
  out->blocks.resize((n + kBlockLines - 1) / kBlockLines);
  platform::parallel_chunks(out->blocks.size(), 16, threads ? threads : platform::worker_threads(),
                            [&](size_t begin, size_t end) {
                              for (size_t k = begin; k < end; ++k)
                                out->blocks[k] = pane_block(data.pairs, k * kBlockLines,
                                                            std::min(n, (k + 1) * kBlockLines));
                            });
  out->counts = count_changes(data.pairs);
  return out;
}

void show_run_done(const std::string& text, const ApplyResult& result, const std::string& parent) {
  if (result.errors)
    ui::dialogs().show_warning("Done", text, parent, error_reasons(result.error_lines));
  else
    ui::dialogs().show_info("Done", text, parent);
}

std::shared_ptr<PreviewWindow> PreviewWindow::open(tk::Interp& in, const std::string& parent, PreviewData data,
                                                   PreviewHost& host, std::shared_ptr<const PreviewLines> lines) {
  // The old window goes once the new one is built: while its panes live, the
  // fonts and colours they share with the new one stay loaded in Tk (loading
  // a font again takes tens of ms).
  struct Old {
    std::shared_ptr<PreviewWindow> w;
    ~Old() {
      try {
        if (w && w->win.exists()) w->win.destroy();
      } catch (const std::exception&) {
        // The old window goes either way.
      }
    }
  } old{current()};
  std::shared_ptr<PreviewWindow> w(new PreviewWindow(in, std::move(data), host, std::move(lines)));
  current() = w;
  try {
    w->build(parent);
  } catch (...) {
    // No half-built window stays behind as the current one.
    current().reset();
    if (w->win) in.try_call({"destroy", w->win.path()});
    throw;
  }
  return w;
}

std::shared_ptr<PreviewWindow> PreviewWindow::_instance() { return current(); }

void PreviewWindow::forget(const PreviewHost* host) {
  if (current() && current()->host_ == host) current().reset();
}

PreviewWindow::PreviewWindow(tk::Interp& in, PreviewData d, PreviewHost& host,
                             std::shared_ptr<const PreviewLines> lines)
    : in_(&in), host_(&host) {
  take(std::move(d), std::move(lines));
}

void PreviewWindow::take(PreviewData new_data, std::shared_ptr<const PreviewLines> lines) {
  data = std::move(new_data);
  lines_ = std::move(lines);
  // Counted with the lines when they were worked out ahead: a large set costs
  // the GUI thread more than a frame to count.
  counts_ = lines_ ? lines_->counts : count_changes(data.pairs);
}

PreviewWindow::~PreviewWindow() = default;

bool PreviewWindow::is_open() const { return win && win.exists(); }

void PreviewWindow::build(const std::string& parent) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();

  // A name never used before, so nothing registered for an earlier window
  // (its theme refresher) can mistake this one for it.
  static unsigned serial = 0;
  win = tk::Widget(in, in.new_path(parent, "preview" + std::to_string(++serial)));
  in.call({"toplevel", win.path(), "-bg", str(c.bg)});
  in.call({"wm", "title", win.path(), tk::shown("Preview Changes")});
  ui::set_window_icon(in, win.path());
  in.call({"wm", "geometry", win.path(), "1060x640"});
  in.call({"wm", "protocol", win.path(), "WM_DELETE_WINDOW",
           in.command([g, this] { if (g) _on_close(); }, win.path())});
  if (const auto photo = host_->window_photo()) in.try_call({"wm", "iconphoto", win.path(), "-default", *photo});

  ui::mk_lbl(in, win.path(), "Review changes. Apply executes them.", std::nullopt, std::nullopt,
             {{"font", in.font("Segoe UI", 10)}})
      .pack({"-pady", Obj::list({10, 4})});

  stats_frame = tk::Widget(in, win.path() + ".stats");
  in.call({"frame", stats_frame.path(), "-bg", str(c.bg)});
  stats_frame.pack();
  _render_stats();

  const std::string paned = win.path() + ".panes";
  in.call({"panedwindow", paned, "-orient", "horizontal", "-bg", str(c.bg), "-sashrelief", "flat", "-sashpad", 2,
           "-bd", 0, "-sashwidth", 4});
  in.call({"pack", paned, "-fill", "both", "-expand", 1, "-padx", 8, "-pady", 4});
  std::string sides[2];
  for (int i = 0; i < 2; ++i) {
    sides[i] = paned + (i == 0 ? ".left" : ".right");
    in.call({"frame", sides[i], "-bg", str(c.bg), "-highlightbackground", str(c.border), "-highlightthickness", 1});
    in.call({paned, "add", sides[i], "-stretch", "always", "-minsize", 280});
  }

  sv = tk::Widget(in, win.path() + ".sv");
  in.call({"ttk::scrollbar", sv.path(), "-orient", "vertical"});
  bef = _make_text(sides[0], "Before", false);
  aft = _make_text(sides[1], "After", true);
  sv.configure({"-command", in.command(
                                [g, this](std::span<const Obj> args) -> Obj {
                                  if (!g) return {};
                                  // _sync_yview: the scrollbar moves both panes alike.
                                  for (const tk::Widget& pane : {bef, aft}) {
                                    std::vector<Obj> words{Obj(pane.path()), Obj("yview")};
                                    words.insert(words.end(), args.begin(), args.end());
                                    in_->call(words);
                                  }
                                  return {};
                                },
                                sv.path())});

  // Later tags win over earlier ones: a marked run in the clicked line shows
  // its strong colour over the line's highlight. Both panes get all five, in
  // the same order.
  for (const tk::Widget& pane : {bef, aft}) {
    pane.call({"tag", "configure", "highlight", "-background", str(c.select_bg)});
    pane.call({"tag", "configure", "del", "-background", kDel[0], "-foreground", kDel[1]});
    pane.call({"tag", "configure", "add", "-background", kAdd[0], "-foreground", kAdd[1]});
    pane.call({"tag", "configure", "del_high", "-background", kDelHigh[0], "-foreground", kDelHigh[1]});
    pane.call({"tag", "configure", "add_high", "-background", kAddHigh[0], "-foreground", kAddHigh[1]});
    // A line whose new name the run will refuse, in the error colour.
    pane.call({"tag", "configure", "refused", "-foreground", str(c.error)});
  }

  _fill_data();

  apply_btn = ui::mk_btn(in, win.path(), "\u2714 Apply Changes", [g, this] { if (g) _apply(); },
                         "#c0392b", "#fff", in.font("Segoe UI", 12, "bold"), {{"padx", 20}, {"pady", 6}});
  apply_btn.pack({"-pady", 10});

  host_->add_theme_refresher(win.path(), [g, this] {
    if (g) refresh_theme();
  });
}

tk::Widget PreviewWindow::_make_text(const std::string& parent, const std::string& title, bool with_sv) {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();

  ui::mk_lbl(in, parent, title, std::nullopt, std::nullopt, {{"font", in.font("Segoe UI", 11, "bold")}})
      .pack({"-anchor", "w", "-padx", 2, "-pady", Obj::list({2, 6})});
  const std::string box = in.new_path(parent, "box");
  in.call({"frame", box, "-bg", str(c.bg)});
  in.call({"pack", box, "-fill", "both", "-expand", 1, "-padx", 2, "-pady", Obj::list({0, 4})});
  in.call({"grid", "rowconfigure", box, 0, "-weight", 1});
  in.call({"grid", "columnconfigure", box, 0, "-weight", 1});

  tk::Widget t(in, box + ".text");
  in.call({"text", t.path(), "-font", in.font("Consolas", 10), "-height", 18, "-wrap", "none", "-bg", str(c.tree_bg),
           "-fg", str(c.fg), "-cursor", "arrow", "-selectbackground", str(c.select_bg), "-selectforeground",
           str(c.select_fg), "-highlightthickness", 1, "-highlightbackground", str(c.border), "-highlightcolor",
           str(c.accent), "-bd", 0, "-relief", "flat", "-undo", 0});
  t.grid({"-row", 0, "-column", 0, "-sticky", "nsew"});
  const std::string hs = box + ".hs";
  in.call({"ttk::scrollbar", hs, "-orient", "horizontal", "-command", Obj::list({Obj(t.path()), Obj("xview")})});
  in.call({"grid", hs, "-row", 1, "-column", 0, "-sticky", "ew"});
  t.configure({"-xscrollcommand", Obj::list({Obj(hs), Obj("set")}),
               "-yscrollcommand", in.command(
                                      [g, this](std::span<const Obj> args) -> Obj {
                                        if (g && args.size() >= 2) _on_scroll(args[0].str(), args[1].str());
                                        return {};
                                      },
                                      t.path())});
  if (with_sv) in.call({"grid", sv.path(), "-in", box, "-row", 0, "-column", 1, "-sticky", "ns"});

  in.bind_wheel(t.path(), [g, this](const tk::Wheel& w) {
    // Shift turns the wheel sideways: that scrolls this pane alone (the class binding).
    if (!g || w.horizontal) return tk::Flow::go_on;
    _wheel_y(w.delta);
    return tk::Flow::stop;
  });
  const std::string pane = t.path();
  in.bind(t.path(), "<ButtonRelease-1>", [g, this, pane](const tk::Event& e) {
    if (g) _on_click(pane, e.x, e.y);
    return tk::Flow::go_on;
  });
  return t;
}

void PreviewWindow::_render_stats() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  // The old labels go once the new ones are there: the last label of a font
  // or colour that goes lets Tk free it, and loading it again costs tens of ms.
  const std::vector<std::string> old = in.call({"winfo", "children", stats_frame.path()}).strings();
  const PreviewCounts& counts = counts_;
  const std::string font = in.font("Segoe UI", 10, "bold");
  const auto count = [&](const std::string& text, std::string_view colour) {
    ui::mk_lbl(in, stats_frame.path(), text, std::nullopt, str(colour), {{"font", font}})
        .pack({"-side", "left", "-padx", 12});
  };
  count("Will rename: " + std::to_string(counts.changed), c.success);
  count("No change: " + std::to_string(counts.unchanged), c.tree_fg);
  // What the run will not do, said only when there is some.
  if (counts.refused) count("Refused names: " + std::to_string(counts.refused), c.error);
  if (!data.unread.empty()) count("Unreadable folders: " + std::to_string(data.unread.size()), c.error);
  for (const std::string& child : old) in.call({"destroy", child});
}

void PreviewWindow::_fill_data() {
  ++fill_serial_;
  if (fill_timer_) in_->cancel(fill_timer_);
  fill_timer_ = 0;
  filled_ = 0;
  measured_ = 0;
  clearing_ = true;
  awaiting_ = false;
  _fill_slice(fill_serial_, true);
}

void PreviewWindow::clear_for_refresh() {
  if (!is_open() || clearing_) {
    awaiting_ = clearing_;
    return;
  }
  ++fill_serial_;
  if (fill_timer_) in_->cancel(fill_timer_);
  fill_timer_ = 0;
  measured_ = 0;
  clearing_ = true;
  awaiting_ = true;
  _fill_slice(fill_serial_);
}

void PreviewWindow::_fill_slice(uint64_t serial, bool first) {
  using Clock = std::chrono::steady_clock;
  if (serial != fill_serial_ || !is_open()) return;
  const tk::Guard g = life_.guard();
  const auto t0 = Clock::now();
  // A slice ends once it has had its time, looked at after every step: what
  // a step costs Tk is not steady (its tree grows, the machine is busy), so
  // no guess from an earlier slice decides how much one takes on.
  const auto spent = [&] {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() >= kFillSliceMs;
  };
  const auto next_slice = [&] {
    fill_timer_ = in_->after(1, [g, this, serial] {
      if (!g) return;
      fill_timer_ = 0;
      _fill_slice(serial);
    }, win.path());
  };
  const auto writable = [&](bool yes) {
    for (const tk::Widget& pane : {bef, aft}) pane.configure({"-state", yes ? "normal" : "disabled"});
  };
  if (clearing_) {
    // The old lines go first, from the end: a large marked text costs Tk far
    // more to delete at once than a frame allows.
    bool empty = false;
    writable(true);
    while (!empty && !spent()) {
      empty = true;
      for (const tk::Widget& pane : {bef, aft}) {
        // "N.0": the line after the text; "1.0" at the end of the text: empty.
        const int last = std::atoi(pane.call({"index", "end"}).str().c_str());
        if (last <= 2 && pane.call({"index", "end-1c"}).str() == "1.0") continue;
        const int from = std::max(1, last - static_cast<int>(kClearStepLines));
        pane.call({"delete", std::to_string(from) + ".0", "end"});
        if (from > 1) empty = false;
      }
    }
    writable(false);
    if (!empty) return next_slice();
    clearing_ = false;
    if (awaiting_) return;  // the new data comes with refresh()
    if (spent()) return next_slice();
  }
  tk::Interp& in = *in_;
  const size_t n = data.pairs.size();
  if (filled_ >= n) {
    // Every line is in: Tk works out the height of each on its own, a few
    // hundred lines a timer tick, which takes many seconds on a large set
    // (the scrollbar is only right after). Asked for here, in slices, it
    // costs a fraction of that.
    do {
      const size_t to = std::min(n, measured_ + kMeasureStepLines);
      for (const tk::Widget& pane : {bef, aft})
        pane.call({"count", "-update", "-ypixels", std::to_string(measured_ + 1) + ".0", std::to_string(to + 1) + ".0"});
      measured_ = to;
    } while (measured_ < n && !spent());
    if (measured_ < n) next_slice();
    return;
  }
  writable(true);
  // The first slice puts in the lines in sight, and the window shows at once.
  const size_t most = first ? filled_ + kFirstFillLines : n;
  do {
    if (filled_ >= std::min(n, most)) break;
    if (lines_ && filled_ / kBlockLines >= lines_->blocks.size()) lines_.reset();  // not of this data
    if (lines_) {
      // A block worked out ahead.
      const PaneBlock& block = lines_->blocks[filled_ / kBlockLines];
      block.write(in, bef.path(), aft.path());
      filled_ += block.lines;
    } else {
      const size_t to = std::min(n, filled_ + kBlockLines);
      pane_block(data.pairs, filled_, to).write(in, bef.path(), aft.path());
      filled_ = to;
    }
  } while (!spent());
  writable(false);
  if (filled_ >= n && lines_) host_->fill_ended(std::move(lines_));  // in the panes now
  if (filled_ < n || measured_ < n) next_slice();
}

void PreviewWindow::refresh(PreviewData new_data, std::shared_ptr<const PreviewLines> lines) {
  take(std::move(new_data), std::move(lines));
  refill();
}

void PreviewWindow::refill() {
  _render_stats();
  _fill_data();
}

void PreviewWindow::refresh_theme() {
  if (!is_open()) return;
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  win.configure({"-bg", str(c.bg)});
  ui::update_theme_recursive(in, win.path());
  stats_frame.configure({"-bg", str(c.bg)});
  // The walk leaves text boxes and paned windows alone: their colours are set here.
  in.call({win.path() + ".panes", "configure", "-bg", str(c.bg)});
  for (const char* side : {".panes.left", ".panes.right"})
    in.call({win.path() + side, "configure", "-highlightbackground", str(c.border)});
  for (const tk::Widget& pane : {bef, aft}) {
    pane.configure({"-bg", str(c.tree_bg), "-fg", str(c.fg), "-selectbackground", str(c.select_bg),
                    "-selectforeground", str(c.select_fg), "-highlightbackground", str(c.border), "-highlightcolor",
                    str(c.accent)});
    pane.call({"tag", "configure", "highlight", "-background", str(c.select_bg)});
    pane.call({"tag", "configure", "refused", "-foreground", str(c.error)});
  }
  _render_stats();
  _fill_data();
}

void PreviewWindow::_on_close() {
  const tk::Guard g = life_.guard();
  if (win.exists()) win.destroy();
  // Letting go of the current window may destroy this object: nothing after.
  if (g && current().get() == this) current().reset();
}

void PreviewWindow::_on_scroll(const std::string& first, const std::string& last) {
  sv.call({"set", first, last});
  for (const tk::Widget& pane : {bef, aft}) pane.call({"yview", "moveto", first});
}

void PreviewWindow::_wheel_y(int delta) {
  const int n = -static_cast<int>(std::floor(delta / 120.0));
  if (n == 0) return;
  for (const tk::Widget& pane : {bef, aft}) pane.call({"yview", "scroll", n, "units"});
}

void PreviewWindow::_on_click(const std::string& pane, int x, int y) {
  tk::Interp& in = *in_;
  const std::string index = in.call({pane, "index", "@" + std::to_string(x) + "," + std::to_string(y)}).str();
  const std::string line = index.substr(0, index.find('.'));
  for (const tk::Widget& p : {bef, aft}) p.call({"tag", "remove", "highlight", "1.0", "end"});
  bef.call({"tag", "remove", "del_high", "1.0", "end"});
  aft.call({"tag", "remove", "add_high", "1.0", "end"});
  const std::string from = line + ".0", to = line + ".end";
  for (const tk::Widget& p : {bef, aft}) p.call({"tag", "add", "highlight", from, to});
  const auto strengthen = [&](const tk::Widget& p, const char* tag, const char* strong) {
    std::string at = from;
    for (;;) {
      const std::vector<std::string> range = p.call({"tag", "nextrange", tag, at, to}).strings();
      if (range.size() < 2) break;
      p.call({"tag", "add", strong, range[0], range[1]});
      at = range[1];
    }
  };
  strengthen(bef, "del", "del_high");
  strengthen(aft, "add", "add_high");
}

void PreviewWindow::_apply() {
  // The report comes from the event loop, once the moves are done; by then
  // the window may be closed and this object let go: the rest uses copies.
  const std::string window = win.path();
  tk::Interp* in = in_;
  host_->apply_preview(data, [window, in](const ApplyResult& result, bool report) {
    const std::string parent = in->exists(window) ? window : std::string();
    if (report) show_run_done(preview_apply_text(result), result, parent);

    if (!result.log.empty()) {
      const LogWriteResult written = write_rename_log("", result.log);
      if (!written.ok) {
        platform::log_error("rename log not written: " + written.error);
        if (report)
          ui::dialogs().show_error("Rename Log",
                                   "The renames were made and are in the history, but the rename log could not be "
                                   "written:\n\n" + written.error,
                                   in->exists(window) ? window : std::string());
      }
    }
    // Closed directly: the close handler does not run, so this stays the
    // current instance until another window opens; its users check is_open().
    if (in->exists(window)) in->call({"destroy", window});
  });
}

}  // namespace items
