#pragma once
// Every colour a window tree shows, for comparing a window opened in a theme
// with one that was switched to it: the colour options of each Tk widget, the
// colours its ttk style gives each ttk widget, text tags, tree tags and
// canvas items.

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tk/tk.h"

namespace testing_support {

// Keys name the widget by its path, or with `by_place` by the classes and
// child positions that lead to it from `root` (for windows whose widget names
// are numbered afresh each time they open).
inline std::map<std::string, std::string> colours_shown(tk::Interp& in, const std::string& root = ".",
                                                        bool by_place = false) {
  std::map<std::string, std::string> out;
  const std::regex colour_option("-[a-z]*(background|foreground|color|colour|bg|fg)");
  const auto walk = [&](auto&& self, const std::string& w, const std::string& key) -> void {
    const std::string cls = in.call({"winfo", "class", w}).str();
    if (cls.starts_with("T") && cls != "Text" && cls != "Toplevel" && cls != "Tk") {
      // A ttk widget: the colours of its style.
      std::string style = in.call({w, "cget", "-style"}).str();
      if (style.empty()) style = cls;
      for (const char* opt : {"-background", "-foreground", "-fieldbackground", "-bordercolor", "-lightcolor",
                              "-darkcolor", "-troughcolor", "-arrowcolor", "-selectbackground", "-selectforeground",
                              "-insertcolor"})
        out[key + " " + style + opt] = in.call({"ttk::style", "lookup", style, opt}).str();
    } else {
      for (const auto& spec : in.call({w, "configure"}).elements()) {
        const auto parts = spec.strings();
        if (parts.size() == 5 && std::regex_match(parts[0], colour_option)) out[key + " " + parts[0]] = parts[4];
      }
    }
    if (cls == "Text" || cls == "Treeview")
      for (const std::string& tag : in.call({w, "tag", "names"}).strings())
        for (const char* opt : {"-background", "-foreground"}) {
          tk::Obj v;
          if (in.try_call({w, "tag", cls == "Text" ? "cget" : "configure", tag, opt}, &v))
            out[key + " tag " + tag + opt] = v.str();
        }
    if (cls == "Canvas") {
      // By their place in the drawing: a redrawn picture has new item ids.
      int n = 0;
      for (const std::string& item : in.call({w, "find", "all"}).strings()) {
        for (const char* opt : {"-fill", "-outline"}) {
          tk::Obj v;
          if (in.try_call({w, "itemcget", item, opt}, &v)) out[key + " item #" + std::to_string(n) + opt] = v.str();
        }
        ++n;
      }
    }
    int i = 0;
    for (const std::string& child : in.call({"winfo", "children", w}).strings()) {
      const std::string child_key =
          by_place ? key + "/" + std::to_string(i++) + ":" + in.call({"winfo", "class", child}).str() : child;
      self(self, child, child_key);
    }
  };
  walk(walk, root, by_place ? std::string("window") : root);
  return out;
}

// "<what>: <a> / <b>" for every colour that `a` and `b` show differently or
// only one of them shows; empty when they agree.
inline std::vector<std::string> colour_differences(const std::map<std::string, std::string>& a,
                                                   const std::map<std::string, std::string>& b) {
  std::vector<std::string> out;
  for (const auto& [what, value] : a) {
    const auto it = b.find(what);
    if (it == b.end() || it->second != value) out.push_back(what + ": " + value + " / " + (it == b.end() ? "-" : it->second));
  }
  for (const auto& [what, value] : b)
    if (!a.count(what)) out.push_back(what + ": - / " + value);
  return out;
}

}  // namespace testing_support
