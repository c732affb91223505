#include "diagram/paint_tk.h"

#include <charconv>
#include <unordered_map>
#include <vector>

#include "diagram/colours.h"
#include "diagram/view_math.h"
#include "ui/theme.h"

namespace diagram {
namespace {

// A text option's wrap length as the shortest text that reads back as the
// same number: Tk reads it from the text of the word (coordinates it takes
// from number objects as they are).
tk::Obj number_word(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return tk::Obj(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
}

}  // namespace

std::vector<long long> emit_canvas_items(tk::Interp& in, const std::string& cv, const std::vector<CanvasItem>& items) {
  // The same word objects for repeated colours, fonts, texts and tag lists:
  // Tk keeps what it parsed from them (a colour, a font, a list) inside the
  // object. A paint uses a few colours and fonts, and a node's items share
  // their tags.
  std::vector<std::pair<std::string_view, tk::Obj>> colours;
  const auto colour = [&](const std::string& c) -> const tk::Obj& {
    for (const auto& [text, obj] : colours)
      if (text == c) return obj;
    return colours.emplace_back(c, tk::Obj(c)).second;
  };
  std::vector<std::pair<const FontSpec*, tk::Obj>> fonts;
  const auto font = [&](const FontSpec& f) -> const tk::Obj& {
    for (const auto& [spec, obj] : fonts)
      if (*spec == f) return obj;
    return fonts.emplace_back(&f, tk::Obj(in.font(f.family, f.size, f.bold ? "bold" : ""))).second;
  };
  std::unordered_map<std::string_view, tk::Obj> texts;
  const auto text = [&](const std::string& t) -> const tk::Obj& {
    auto [it, added] = texts.try_emplace(t);
    if (added) it->second = tk::shown(t);
    return it->second;
  };
  std::pair<const std::vector<std::string>*, tk::Obj> tag_lists[2];  // the last two used
  const auto tags = [&](const std::vector<std::string>& t) -> const tk::Obj& {
    for (auto& [list, obj] : tag_lists)
      if (list && *list == t) return obj;
    std::swap(tag_lists[0], tag_lists[1]);
    tag_lists[0] = {&t, tk::Obj::list(t)};
    return tag_lists[0].second;
  };
  const std::vector<double>* last_coords = nullptr;
  tk::Obj coords_obj;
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
    if (item.kind == CanvasItem::Kind::line) {
      // One list word for a line's points, shared with the next line through
      // the same points (a wire's glow, line and hit line): Tk reads the
      // numbers of a shared list once.
      if (!last_coords || *last_coords != item.coords) {
        std::vector<tk::Obj> pts;
        pts.reserve(item.coords.size());
        for (double v : item.coords) pts.emplace_back(v);
        coords_obj = tk::Obj::list(std::span<const tk::Obj>(pts));
        last_coords = &item.coords;
      }
      words.push_back(coords_obj);
    } else {
      for (double v : item.coords) words.emplace_back(v);
    }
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
      words.push_back(text(item.text));
      words.push_back(kFont);
      words.push_back(font(item.font));
      if (item.wrap > 0) {
        words.push_back(kWidth);
        words.push_back(number_word(item.wrap));
      }
      if (!item.anchor.empty()) {
        words.push_back(kAnchor);
        words.emplace_back(item.anchor);
      }
    }
    words.push_back(kTags);
    words.push_back(tags(item.tags));
    ids.push_back(in.call(words).to_wide());
  }
  return ids;
}

bool view_records(const Json& state, NodeMap& nodes, ConnList& conns) {
  SanitizedDiagram s = sanitize_diagram(state);
  if (!s.ok || s.nodes.empty()) return false;
  for (auto& [id, n] : s.nodes) n["items"] = Json::array();
  nodes = std::move(s.nodes);
  conns = std::move(s.conns);
  return true;
}

void paint_diagram_static(tk::Interp& in, const std::string& cv, const NodeMap& nodes, const ConnList& conns,
                          double zoom) {
  in.call({cv, "delete", "all"});
  emit_canvas_items(in, cv, diagram_display_list(nodes, conns, zoom, editor_colours(), ui::ACTIVE_THEME()));
}

void bind_canvas_pan(tk::Interp& in, const std::string& cv, std::initializer_list<const char*> buttons) {
  tk::Interp* ip = &in;
  for (const char* button : buttons) {
    in.bind(cv, std::string("<ButtonPress-") + button + ">", [ip, cv](const tk::Event& e) {
      ip->call({cv, "scan", "mark", e.x, e.y});
      return tk::Flow::go_on;
    });
    in.bind(cv, std::string("<B") + button + "-Motion>", [ip, cv](const tk::Event& e) {
      ip->call({cv, "scan", "dragto", e.x, e.y, 1});
      return tk::Flow::go_on;
    });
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
