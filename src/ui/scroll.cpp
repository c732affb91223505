/*
 * Builds scrollable areas and routes the mouse wheel to the right canvas. Wheel handlers are bound
 * once to a tag made from the canvas's path, and widgets inside the canvas get that tag in their
 * bindtags, so the wheel works wherever the pointer rests. A set of bound canvases, shared by all
 * interpreters, prevents double binding, and a destroy hook clears the entry together with the
 * handlers. bind_scroll_to_canvas has to run after the content is built, since it tags only
 * widgets that exist at that moment.
 */
#include "ui/scroll.h"

#include <algorithm>
#include <set>
#include <vector>

#include "ui/theme.h"

namespace ui {
namespace {

using tk::Obj;

// Canvases whose wheel tag is bound, per interpreter.
std::set<std::pair<const tk::Interp*, std::string>>& bound_canvases() {
  static std::set<std::pair<const tk::Interp*, std::string>> s;
  return s;
}

// Binds the wheel handlers on the canvas's own tag, once per canvas. The tag's
// bindings and their commands go when the canvas goes.
void ensure_wheel_tag(tk::Interp& in, const std::string& canvas) {
  // The insert fails for a canvas already in the set. Binding again would add nothing but a second
  // destroy hook.
  if (!bound_canvases().insert({&in, canvas}).second) return;
  const std::string tag = wheel_tag(canvas);
  tk::Interp* ip = &in;
  in.bind_wheel(tag, [ip, canvas](const tk::Wheel& w) {
    // go_on lets the bindings of the widget's remaining tags run as well.
    if (!ip->exists(canvas)) return tk::Flow::go_on;
    ip->call({canvas, w.horizontal ? "xview" : "yview", "scroll", wheel_units(w.delta), "units"});
    return tk::Flow::go_on;
  });
  in.on_destroy(canvas, [ip, canvas, tag] {
    // Without this, a new canvas created at the same path would be taken for bound and get no
    // wheel handlers.
    bound_canvases().erase({ip, canvas});
    // A tag that is not a window owns nothing by itself: remove its bindings
    // and the commands they name.
    Obj seqs;
    if (!ip->try_call({"bind", tag}, &seqs)) return;
    for (const auto& seq : seqs.strings()) {
      Obj script;
      if (ip->try_call({"bind", tag, seq}, &script)) {
        // The first word of the script is the command's name, perhaps after a "+". For "+cmd7 %D"
        // the name is "cmd7"; a script without a space is taken whole.
        const std::string s = script.str();
        std::string name = s.substr(0, s.find(' '));
        if (name.starts_with('+')) name.erase(0, 1);
        if (!name.empty()) ip->delete_command(name);
      }
      // Binding an empty script removes the binding.
      ip->try_call({"bind", tag, seq, ""});
    }
  });
}

// Puts `tag` into the widget's bindtags right after its own path, once.
void add_tag(tk::Interp& in, const std::string& widget, const std::string& tag) {
  // The bindtags ".a.b Frame . all" become ".a.b TAG Frame . all": the widget's own bindings run
  // first, then the wheel, then those of its class. A tag already present is not added twice, so
  // repeated calls scroll only once per event.
  std::vector<std::string> tags = in.call({"bindtags", widget}).strings();
  if (std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
  auto self = std::find(tags.begin(), tags.end(), widget);
  tags.insert(self == tags.end() ? tags.begin() : self + 1, tag);
  in.call({"bindtags", widget, Obj::list(tags)});
}

void bind_all(tk::Interp& in, const std::string& w, const std::string& tag) {
  const std::string cls = in.call({"winfo", "class", w}).str();
  // Scrollbars and canvases are not tagged here, but their children are still visited.
  if (cls != "TScrollbar" && cls != "Canvas") add_tag(in, w, tag);
  for (const auto& child : in.call({"winfo", "children", w}).strings()) bind_all(in, child, tag);
}

}  // namespace

int wheel_units(int delta) {
  // C++ division rounds towards zero, so negative remainders need the correction below. A delta of
  // 120 gives -1 (up), -120 gives 1 (down) and -150 gives 2.
  int q = delta / 120;
  if (delta % 120 != 0 && delta < 0) --q;  // floor division
  int n = -q;
  // A small positive delta such as 30 would come out as 0 and be lost, so it counts as one unit
  // up. Small negative ones already give 1 through the floor step.
  if (n == 0 && delta != 0) n = -1;
  return n;
}

std::string wheel_tag(const std::string& canvas) { return "BqWheel" + canvas; }

void grid_with_scrollbars(tk::Interp& in, const std::string& area, const std::string& widget) {
  // The bar names are fixed, so an area can hold just one such widget. The widget must be a child
  // of the area or otherwise allowed in its grid.
  const std::string vsb = area + ".vsb", hsb = area + ".hsb";
  in.call({"ttk::scrollbar", vsb, "-orient", "vertical", "-command", Obj::list({widget, "yview"})});
  in.call({"ttk::scrollbar", hsb, "-orient", "horizontal", "-command", Obj::list({widget, "xview"})});
  // The link runs both ways: the bars move the view, and the view reports its position back to the
  // bars.
  in.call({widget, "configure", "-yscrollcommand", Obj::list({vsb, "set"}), "-xscrollcommand",
           Obj::list({hsb, "set"})});
  in.call({"grid", widget, "-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", vsb, "-row", 0, "-column", 1, "-sticky", "ns"});
  in.call({"grid", hsb, "-row", 1, "-column", 0, "-sticky", "ew"});
  // Cell 0,0 takes all the extra space, so the widget grows while the bars keep their thickness.
  in.call({"grid", "rowconfigure", area, 0, "-weight", 1});
  in.call({"grid", "columnconfigure", area, 0, "-weight", 1});
}

ScrolledCanvas make_scrolled_canvas(tk::Interp& in, const std::string& parent,
                                    std::optional<std::string> bg, bool hscroll) {
  const std::string colour = bg && !bg->empty() ? *bg : std::string(C().bg);
  const std::string outer = in.new_path(parent, "scroll");
  in.call({"frame", outer, "-bg", colour});
  const std::string canvas = outer + ".canvas";
  in.call({"canvas", canvas, "-bg", colour, "-bd", 0, "-highlightthickness", 0, "-highlightbackground", colour});
  const std::string vsb = outer + ".vsb";
  in.call({"ttk::scrollbar", vsb, "-orient", "vertical", "-command", Obj::list({canvas, "yview"})});
  in.call({canvas, "configure", "-yscrollcommand", Obj::list({vsb, "set"})});
  in.call({"grid", vsb, "-row", 0, "-column", 1, "-sticky", "ns"});
  in.call({"grid", canvas, "-row", 0, "-column", 0, "-sticky", "nsew"});
  in.call({"grid", "rowconfigure", outer, 0, "-weight", 1});
  in.call({"grid", "columnconfigure", outer, 0, "-weight", 1});
  if (hscroll) {
    const std::string hsb = outer + ".hsb";
    in.call(
        {"ttk::scrollbar", hsb, "-orient", "horizontal", "-command", Obj::list({canvas, "xview"})});
    in.call({canvas, "configure", "-xscrollcommand", Obj::list({hsb, "set"})});
    in.call({"grid", hsb, "-row", 1, "-column", 0, "-sticky", "ew"});
  }
  const std::string sf = canvas + ".sf";
  in.call({"frame", sf, "-bg", colour});
  // The content frame is a canvas item, as only items move with the view. Its id is kept to set
  // the width later and is returned to the caller.
  const std::string item =
      in.call({canvas, "create", "window", 0, 0, "-window", sf, "-anchor", "nw"}).str();

  tk::Interp* ip = &in;
  // The scroll region follows the content.
  in.bind(sf, "<Configure>", [ip, canvas] {
    // The frame's <Configure> fires whenever its size changes, so content added later extends the
    // scrollable range by itself.
    ip->call({canvas, "configure", "-scrollregion", ip->call({canvas, "bbox", "all"})});
  });
  // Content narrower than the canvas is stretched to its width.
  in.bind(canvas, "<Configure>", [ip, canvas, sf, item](const tk::Event& e) {
    const int rw = ip->call({"winfo", "reqwidth", sf}).to_int();
    // In a canvas 500 wide, content needing 300 is stretched to 500, while content needing 800
    // keeps 800 and runs past the edge. Height is left to the content.
    ip->call({canvas, "itemconfigure", item, "-width", std::max(e.width, rw)});
    return tk::Flow::go_on;
  });
  ensure_wheel_tag(in, canvas);
  // Tagged directly because bind_all passes over canvases; this makes the wheel work over empty
  // canvas space too.
  add_tag(in, canvas, wheel_tag(canvas));
  add_tag(in, sf, wheel_tag(canvas));
  return {tk::Widget(in, outer), tk::Widget(in, canvas), tk::Widget(in, sf), item};
}

void bind_scroll_to_canvas(tk::Interp& in, const std::string& widget) {
  std::string target;
  // Climbs from the widget towards the root and stops at the nearest canvas, which may be the
  // widget itself. If a lookup fails or no canvas is found, nothing is bound.
  for (std::string curr = widget; !curr.empty();) {
    Obj cls;
    if (!in.try_call({"winfo", "class", curr}, &cls)) return;
    if (cls.view() == "Canvas") {
      target = curr;
      break;
    }
    if (curr == ".") break;
    Obj parent;
    if (!in.try_call({"winfo", "parent", curr}, &parent)) return;
    curr = parent.str();
  }
  if (target.empty()) return;
  ensure_wheel_tag(in, target);
  // Only the given widget and its present descendants are tagged. Calling again after adding
  // widgets is fine, as both the binding and the tagging skip what is already done.
  bind_all(in, widget, wheel_tag(target));
}

}  // namespace ui
