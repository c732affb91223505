#include "diagram/paint_tk.h"

#include <map>
#include <unordered_map>
#include <vector>

#include "diagram/colours.h"
#include "diagram/view_math.h"
#include "ui/theme.h"

namespace diagram {

std::vector<long long> emit_canvas_items(tk::Interp& in, const std::string& cv, const std::vector<CanvasItem>& items) {
  // The same word objects for repeated colours, fonts and tag lists: Tk keeps
  // what it parsed from them (a colour, a font, a list) inside the object.
  std::unordered_map<std::string, tk::Obj> colours;
  const auto colour = [&](const std::string& c) -> const tk::Obj& {
    auto [it, added] = colours.try_emplace(c);
    if (added) it->second = tk::Obj(c);
    return it->second;
  };
  std::map<std::pair<std::string, int>, tk::Obj> fonts;
  const auto font = [&](const FontSpec& f) -> const tk::Obj& {
    auto [it, added] = fonts.try_emplace({f.family + (f.bold ? "\x1f" "b" : ""), f.size});
    if (added) it->second = tk::Obj(in.font(f.family, f.size, f.bold ? "bold" : ""));
    return it->second;
  };
  const std::vector<std::string>* last_tags = nullptr;
  tk::Obj tags_obj;
  const tk::Obj kinds[] = {CanvasItem::kind_name(CanvasItem::Kind::line),
                           CanvasItem::kind_name(CanvasItem::Kind::rectangle),
                           CanvasItem::kind_name(CanvasItem::Kind::oval), CanvasItem::kind_name(CanvasItem::Kind::text)};
  const tk::Obj kCreate("create"), kFill("-fill"), kOutline("-outline"), kWidth("-width"), kCap("-capstyle"),
      kJoin("-joinstyle"), kRound("round"), kTextOpt("-text"), kFont("-font"), kTags("-tags"), kAnchor("-anchor");
  const tk::Obj canvas(cv);
  std::vector<long long> ids;
  ids.reserve(items.size());
  std::vector<tk::Obj> words;
  for (const CanvasItem& item : items) {
    words.clear();
    words.push_back(canvas);
    words.push_back(kCreate);
    words.push_back(kinds[static_cast<int>(item.kind)]);
    for (double v : item.coords) words.emplace_back(v);
    words.push_back(kFill);
    words.push_back(colour(item.fill));
    if (item.outline) {
      words.push_back(kOutline);
      words.push_back(colour(*item.outline));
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
      if (!item.anchor.empty()) {
        words.push_back(kAnchor);
        words.emplace_back(item.anchor);
      }
    }
    if (!last_tags || *last_tags != item.tags) {
      tags_obj = tk::Obj::list(item.tags);
      last_tags = &item.tags;
    }
    words.push_back(kTags);
    words.push_back(tags_obj);
    ids.push_back(in.call(words).to_wide());
  }
  return ids;
}

void paint_diagram_static(tk::Interp& in, const std::string& cv, const NodeMap& nodes, const ConnList& conns,
                          double zoom) {
  in.call({cv, "delete", "all"});
  emit_canvas_items(in, cv, diagram_display_list(nodes, conns, zoom, editor_colours(), ui::ACTIVE_THEME()));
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
