/*
 * Creates classic Tk buttons and labels in theme colours and remembers, per widget, which colours
 * the caller chose. mk_btn and mk_lbl check the extra options, create the widget and store an
 * Entry in a registry shared by all functions here; the entry goes away when the widget is
 * destroyed. Hover handlers, marks_of and set_button_enabled work out colours afresh from that
 * entry and C(), so they follow a theme change. A Paint holds a rule for a colour, and resolve()
 * turns it into a colour text when it is needed.
 */
#include "ui/widgets.h"

#include <map>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "ui/theme.h"

namespace ui {
namespace {

// Colours are stored unresolved: an absent bg means the widget wears the theme's colour, which
// could not be told later from a chosen colour that happens to be equal. Once has_looks is set,
// the two looks replace bg and fg.
struct Entry {
  bool button = false;
  std::optional<std::string> bg, fg;  // the caller's arguments, as passed
  bool has_looks = false;             // per-state looks in use
  Look enabled, disabled;
};

// One interpreter per process in practice; the key keeps two apart anyway.
using Key = std::pair<const tk::Interp*, std::string>;
std::map<Key, Entry>& registry() {
  static std::map<Key, Entry> r;
  return r;
}

// The pointer stays valid while other widgets come and go, because std::map does not move its
// nodes. It dangles once this widget's own entry is erased.
Entry* find(tk::Interp& in, const std::string& path) {
  auto it = registry().find({&in, path});
  return it == registry().end() ? nullptr : &it->second;
}

// Overwrites any entry under the same path. Erasing on destruction matters because a later widget
// with that path would otherwise inherit the old colours.
void remember(tk::Interp& in, const std::string& path, Entry e) {
  registry()[{&in, path}] = std::move(e);
  tk::Interp* ip = &in;
  in.on_destroy(path, [ip, path] { registry().erase({ip, path}); });
}


// An empty string counts as "not given", so callers can pass one to get the theme's colour.
bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

// Option names as Tk wants them, checked against the ones the factory sets.
std::vector<std::pair<std::string, tk::Obj>> checked_options(
    std::initializer_list<Option> kw, std::initializer_list<std::string_view> reserved,
    std::string_view who) {
  // Works on the whole list before any widget exists, so a bad option throws without leaving a
  // half-made widget.
  std::vector<std::pair<std::string, tk::Obj>> out;
  for (const auto& [name, value] : kw) {
    // Names are brought to one form first, so "padx" and "-padx" count as the same option given
    // twice. The comparison is literal, which is why the reserved lists name both "bg" and
    // "background".
    std::string opt = name.starts_with('-') ? name : "-" + name;
    for (std::string_view r : reserved)
      if (opt.substr(1) == r)
        throw std::invalid_argument(std::string(who) + ": option " + opt +
                                    " is set by the factory itself");
    for (const auto& seen : out)
      if (seen.first == opt)
        throw std::invalid_argument(std::string(who) + ": option " + opt + " given twice");
    out.emplace_back(std::move(opt), value);
  }
  return out;
}

bool has_option(const std::vector<std::pair<std::string, tk::Obj>>& opts, std::string_view name) {
  for (const auto& o : opts)
    if (o.first == name) return true;
  return false;
}

bool is_disabled(tk::Interp& in, const std::string& path) {
  return in.call({path, "cget", "-state"}).view() == "disabled";
}

// The caller-chosen colours that apply to the button now.
std::pair<std::optional<std::string>, std::optional<std::string>> custom_for(const Entry& e,
                                                                             bool disabled) {
  // Without per-state looks the same colours apply in both states, and `disabled` has no effect.
  if (!e.has_looks) return {e.bg, e.fg};
  const Look& look = disabled ? e.disabled : e.enabled;
  // An empty Paint becomes nullopt, which rest_colours then fills with the theme's colour.
  auto part = [](const Paint& p) -> std::optional<std::string> {
    if (p.empty()) return std::nullopt;
    return p.resolve();
  };
  return {part(look.bg), part(look.fg)};
}

std::pair<std::optional<std::string>, std::optional<std::string>> current_custom(
    tk::Interp& in, const std::string& path, const Entry& e) {
  // Tk is asked for the state only when the answer can change the result.
  return custom_for(e, e.has_looks && is_disabled(in, path));
}

std::pair<std::string, std::string> rest_colours(const std::optional<std::string>& bg,
                                                 const std::optional<std::string>& fg) {
  return {given(bg) ? *bg : str(C().button_bg), given(fg) ? *fg : str(C().button_fg)};
}

void on_enter(tk::Interp& in, const std::string& path) {
  const Entry* e = find(in, path);
  // An event can arrive when the entry or the window is already gone, so both are checked before
  // Tk is asked for the state. A disabled button does not react to the pointer.
  if (!e || !in.exists(path) || is_disabled(in, path)) return;
  auto [bg, fg] = current_custom(in, path, *e);
  // Only a button without a fill of its own gets the accent as -bg. Its text turns white even if
  // the caller chose an fg, since that colour was not picked for the accent; on_leave puts it
  // back.
  if (!given(bg)) {
    in.call({path, "configure", "-bg", str(C().accent), "-fg", "#fff"});
  } else {
    in.call({path, "configure", "-bg", *bg, "-fg", given(fg) ? *fg : str(C().button_fg)});
  }
}

// The colours are worked out again, not restored from a saved copy, so a button whose theme or
// look changed under the pointer ends up with the new ones.
void on_leave(tk::Interp& in, const std::string& path) {
  if (!find(in, path) || !in.exists(path) || is_disabled(in, path)) return;
  auto [bg, fg] = button_rest_colours(in, path);
  in.call({path, "configure", "-bg", bg, "-fg", fg});
}

}  // namespace

Paint Paint::fixed(std::string colour) {
  Paint p;
  p.text_ = std::move(colour);
  return p;
}

Paint Paint::key(std::string_view colour_key) {
  // A misspelt key fails here, where the caller can be found, and not later as an empty colour in
  // resolve().
  if (!C().get(colour_key)) throw std::invalid_argument("unknown colour key: " + str(colour_key));
  Paint p;
  p.text_ = str(colour_key);
  p.is_key_ = true;
  return p;
}

Paint Paint::readable_on(std::string_view fill_key, std::string preferred) {
  // Goes through key() to have the fill key checked, then moves it aside: text_ now holds the
  // preferred colour itself, so is_key_ must be cleared.
  Paint p = Paint::key(fill_key);
  p.fill_key_ = std::move(p.text_);
  p.text_ = std::move(preferred);
  p.is_key_ = false;
  p.on_ = On::readable;
  return p;
}

Paint Paint::disabled_on(std::string_view fill_key, std::string preferred) {
  Paint p = readable_on(fill_key, std::move(preferred));
  p.on_ = On::disabled;
  return p;
}

std::string Paint::resolve() const {
  // on_ is tested first because these paints also have is_key_ false, and the plain branch would
  // return the preferred colour untested. The ui:: prefix is required, as the member functions of
  // the same names hide the free ones. C() is read on each call, so the same Paint gives another
  // colour after a theme change.
  if (on_ == On::readable) return ui::readable_on(C().get_or(fill_key_, ""), text_);
  if (on_ == On::disabled) return ui::disabled_on(C().get_or(fill_key_, ""), text_);
  if (!is_key_) return text_;
  return str(C().get_or(text_, ""));
}

Marks marks_of(tk::Interp& in, const std::string& path) {
  Marks m;
  const Entry* e = find(in, path);
  if (!e) return m;
  // Set for every registered widget, with or without chosen colours; a path that is not registered
  // returns the default Marks.
  m.is_themed = true;
  auto [bg, fg] = current_custom(in, path, *e);
  m.custom_bg = std::move(bg);
  m.custom_fg = std::move(fg);
  return m;
}

// A button that is not registered gets the theme's button colours.
std::pair<std::string, std::string> button_rest_colours(tk::Interp& in, const std::string& button) {
  std::optional<std::string> bg, fg;
  if (const Entry* e = find(in, button)) std::tie(bg, fg) = current_custom(in, button, *e);
  return rest_colours(bg, fg);
}

// Gives nullopt when the disabled look leaves its text colour open, so callers then leave
// -disabledforeground alone.
std::optional<std::string> button_disabled_fg(tk::Interp& in, const std::string& button) {
  const Entry* e = find(in, button);
  if (!e || !e->has_looks || e->disabled.fg.empty()) return std::nullopt;
  return e->disabled.fg.resolve();
}

tk::Widget mk_btn(tk::Interp& in, const std::string& parent, std::string_view text,
                  std::function<void()> cmd, std::optional<std::string> bg,
                  std::optional<std::string> fg, std::optional<std::string> font,
                  std::initializer_list<Option> kw) {
  auto opts =
      checked_options(kw,
                      {"text", "command", "bg", "background", "fg", "foreground", "relief", "bd",
                       "borderwidth", "font", "activebackground", "activeforeground", "cursor"},
                      "mk_btn");
  const ColourTable& c = C();
  const std::string path = in.new_path(parent, "btn");
  // clang-format off
  std::vector<tk::Obj> words{
      "button", path,
      "-text", tk::shown(text),
      "-bg", given(bg) ? *bg : str(c.button_bg),
      "-fg", given(fg) ? *fg : str(c.button_fg),
      "-relief", "flat",
      "-bd", 0,
      "-font", given(font) ? *font : in.font("Segoe UI", 9),
      "-activebackground", str(c.accent),
      "-activeforeground", "#fff",
      "-cursor", "hand2"};
  // clang-format on
  if (!has_option(opts, "-padx")) words.insert(words.end(), {"-padx", 12});
  // The padding and focus-ring values are defaults, not reserved options, so each is added only
  // when the caller's list lacks it.
  if (!has_option(opts, "-pady")) words.insert(words.end(), {"-pady", 4});
  // X11 draws a focus ring in a fixed light grey around every button; the flat
  // look has none unless the caller asks for it.
  if (!has_option(opts, "-highlightthickness")) words.insert(words.end(), {"-highlightthickness", 0});
  bool created_disabled = false;
  for (auto& [name, value] : opts) {
    // The names were normalised above, so "state" is caught too. The value is examined before it
    // is moved into the word list.
    if (name == "-state" && value.view() == "disabled") created_disabled = true;
    words.emplace_back(name);
    words.push_back(std::move(value));
  }
  // The entry is stored after this call, so a Tk error leaves nothing behind in the registry.
  in.call(std::span<const tk::Obj>(words));

  Entry e;
  e.button = true;
  e.bg = bg;
  e.fg = fg;
  if (created_disabled) {
    // Made greyed out: what the caller gave is the disabled look; enabled, the
    // button wears the theme's colours unless set_state_looks says otherwise.
    e.has_looks = true;
    // A colour that was not passed leaves its Paint unset, and the theme's colour is used for it.
    if (bg) e.disabled.bg = Paint::fixed(*bg);
    if (fg) e.disabled.fg = Paint::fixed(*fg);
  }
  remember(in, path, std::move(e));
  // An empty function leaves the button without a command.
  if (cmd) in.call({path, "configure", "-command", in.command(std::move(cmd), path)});
  tk::Interp* ip = &in;
  // The handlers run long after this function has returned, so they hold the path by value and
  // look the entry up at each event instead of keeping a pointer to it.
  in.bind(path, "<Enter>", [ip, path] { on_enter(*ip, path); });
  in.bind(path, "<Leave>", [ip, path] { on_leave(*ip, path); });
  return tk::Widget(in, path);
}

tk::Widget mk_lbl(tk::Interp& in, const std::string& parent, std::string_view text,
                  std::optional<std::string> bg, std::optional<std::string> fg,
                  std::initializer_list<Option> kw) {
  // Unlike mk_btn, a font is not reserved here and comes in through the extra options.
  auto opts = checked_options(kw, {"text", "bg", "background", "fg", "foreground"}, "mk_lbl");
  const ColourTable& c = C();
  const std::string path = in.new_path(parent, "lbl");
  std::vector<tk::Obj> words{"label", path,
                             "-text", tk::shown(text),
                             "-bg",   given(bg) ? *bg : str(c.bg),
                             "-fg",   given(fg) ? *fg : str(c.fg)};
  for (auto& [name, value] : opts) {
    words.emplace_back(name);
    words.push_back(std::move(value));
  }
  in.call(std::span<const tk::Obj>(words));
  // `button` stays false, which is how set_label_fg accepts this widget and set_state_looks
  // refuses it.
  Entry e;
  e.bg = bg;
  e.fg = fg;
  remember(in, path, std::move(e));
  return tk::Widget(in, path);
}

void set_label_fg(tk::Interp& in, const std::string& label, const std::string& fg) {
  Entry* e = find(in, label);
  if (!e || e->button) throw std::invalid_argument("not a factory-made label: " + label);
  // The entry is updated along with the widget, so marks_of reports the new colour as the caller's
  // choice.
  e->fg = fg;
  in.call({label, "configure", "-fg", fg});
}

void set_state_looks(tk::Interp& in, const std::string& button, Look enabled, Look disabled) {
  Entry* e = find(in, button);
  if (!e || !e->button) throw std::invalid_argument(button + " is not a button made by mk_btn");
  // From here on the colours passed to mk_btn no longer count. The current -bg and -fg stay as
  // they are until the next set_button_enabled or hover event; just the disabled text colour is
  // applied at once.
  e->has_looks = true;
  e->enabled = std::move(enabled);
  e->disabled = std::move(disabled);
  if (!e->disabled.fg.empty()) in.call({button, "configure", "-disabledforeground", e->disabled.fg.resolve()});
}

void set_button_enabled(tk::Interp& in, const std::string& button, bool enabled) {
  std::optional<std::string> cbg, cfg;
  // The look is chosen by the state being set, not the one Tk reports, because the button still
  // has its old state here. State and colours then change in a single configure call.
  if (const Entry* e = find(in, button)) std::tie(cbg, cfg) = custom_for(*e, !enabled);
  auto [bg, fg] = rest_colours(cbg, cfg);
  std::vector<tk::Obj> words{button, "configure", "-state", enabled ? "normal" : "disabled", "-bg", bg, "-fg", fg};
  // Tk draws a disabled button's text in -disabledforeground, not -fg. Resolving it again here
  // brings it in line with the active theme.
  if (const auto off = button_disabled_fg(in, button)) words.insert(words.end(), {"-disabledforeground", *off});
  in.call(std::span<const tk::Obj>(words));
}

}  // namespace ui
