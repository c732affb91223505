#include "diagram/paint_tk.h"

#include <map>
#include <vector>

#include "diagram/colours.h"
#include "diagram/paint.h"
#include "diagram/view_math.h"
#include "ui/theme.h"

namespace diagram {

void paint_diagram_static(tk::Interp& in, const std::string& cv, const NodeMap& nodes, const ConnList& conns,
                          double zoom) {
  in.call({cv, "delete", "all"});
  const std::vector<CanvasItem> items =
      diagram_display_list(nodes, conns, zoom, editor_colours(), ui::ACTIVE_THEME());

  std::map<std::pair<std::string, int>, tk::Obj> fonts;  // a few per paint
  const auto font = [&](const FontSpec& f) -> const tk::Obj& {
    auto [it, added] = fonts.try_emplace({f.family + (f.bold ? "\x1f" "b" : ""), f.size});
    if (added) it->second = tk::Obj(in.font(f.family, f.size, f.bold ? "bold" : ""));
    return it->second;
  };
  const tk::Obj kinds[] = {CanvasItem::kind_name(CanvasItem::Kind::line),
                           CanvasItem::kind_name(CanvasItem::Kind::rectangle),
                           CanvasItem::kind_name(CanvasItem::Kind::oval), CanvasItem::kind_name(CanvasItem::Kind::text)};
  const tk::Obj kCreate("create"), kFill("-fill"), kOutline("-outline"), kWidth("-width"), kCap("-capstyle"), kJoin("-joinstyle"),
      kRound("round"), kTextOpt("-text"), kFont("-font"), kTags("-tags");
  const tk::Obj canvas(cv);
  std::vector<tk::Obj> words;
  for (const CanvasItem& item : items) {
    words.clear();
    words.push_back(canvas);
    words.push_back(kCreate);
    words.push_back(kinds[static_cast<int>(item.kind)]);
    for (double v : item.coords) words.emplace_back(v);
    words.push_back(kFill);
    words.emplace_back(item.fill);
    if (item.outline) {
      words.push_back(kOutline);
      words.emplace_back(*item.outline);
    }
    if (item.width > 0) {
      words.push_back(kWidth);
      words.emplace_back(item.width);
    }
    if (item.round) {
      words.push_back(kCap);
      words.push_back(kRound);
      words.push_back(kJoin);
      words.push_back(kRound);
    }
    if (item.kind == CanvasItem::Kind::text) {
      words.push_back(kTextOpt);
      words.push_back(tk::shown(item.text));
      words.push_back(kFont);
      words.push_back(font(item.font));
      if (item.wrap > 0) {
        words.push_back(kWidth);
        words.emplace_back(item.wrap);
      }
    }
    words.push_back(kTags);
    words.emplace_back(item.tag);
    in.call(words);
  }
}

void center_canvas_on_bbox(tk::Interp& in, const std::string& cv, double pad) {
  in.update_idletasks();
  const std::vector<tk::Obj> box = in.call({cv, "bbox", "all"}).elements();
  if (box.size() < 4) return;
  const double left = box[0].to_double(), top = box[1].to_double();
  const double right = box[2].to_double(), bottom = box[3].to_double();
  in.call({cv, "configure", "-scrollregion", tk::Obj::list({left - pad, top - pad, right + pad, bottom + pad})});
  in.update_idletasks();
  const CentredView v =
      centre_view(left, top, right, bottom, pad, in.call({"winfo", "width", cv}).to_double(),
                  in.call({"winfo", "height", cv}).to_double());
  in.call({cv, "xview", "moveto", v.frx});
  in.call({cv, "yview", "moveto", v.fry});
}

}  // namespace diagram
