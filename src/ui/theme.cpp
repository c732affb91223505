/*
 * Holds the built-in colour tables as compile-time constants, together with the one piece of
 * mutable state: which of them is active. set_active_theme looks a name up and moves the stored
 * name and table pointer together; C() and ACTIVE_THEME() read that state. The second half judges
 * colours by contrast: luminance parses a colour text, contrast_ratio compares two of them, and
 * the *_on functions use the ratio to keep a preferred colour or replace it. Those functions
 * depend on their arguments alone, not on the active theme.
 */
#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {
namespace {

using Field = std::string_view ColourTable::*;

// Ties a key text to a pointer to member, so one lookup loop serves every table.
struct KeyField {
  std::string_view key;
  Field field;
};

// The order here is the order keys() reports, so it has to follow the fields of ColourTable. A new
// colour needs a row here and a larger array size, here and in the key arrays.
constexpr std::array<KeyField, 20> kFields{{
    {"bg", &ColourTable::bg},
    {"fg", &ColourTable::fg},
    {"entry_bg", &ColourTable::entry_bg},
    {"entry_fg", &ColourTable::entry_fg},
    {"button_bg", &ColourTable::button_bg},
    {"button_fg", &ColourTable::button_fg},
    {"accent", &ColourTable::accent},
    {"success", &ColourTable::success},
    {"warning", &ColourTable::warning},
    {"error", &ColourTable::error},
    {"border", &ColourTable::border},
    {"select_bg", &ColourTable::select_bg},
    {"select_fg", &ColourTable::select_fg},
    {"tree_bg", &ColourTable::tree_bg},
    {"tree_fg", &ColourTable::tree_fg},
    {"header_bg", &ColourTable::header_bg},
    {"header_fg", &ColourTable::header_fg},
    {"filter_bg", &ColourTable::filter_bg},
    {"builder_bg", &ColourTable::builder_bg},
    {"history_bg", &ColourTable::history_bg},
}};

// Derives the key list from kFields at compile time, so the two cannot drift apart.
constexpr std::array<std::string_view, 20> make_keys() {
  std::array<std::string_view, 20> keys{};
  for (size_t i = 0; i < kFields.size(); ++i) keys[i] = kFields[i].key;
  return keys;
}

constexpr std::array<std::string_view, 20> kKeys = make_keys();

// Colour texts are kept with the letter case they were chosen in.
constexpr std::array<Theme, 4> kThemes{{
    Theme{"Dark",
          {
              .bg = "#1e1e1e",
              .fg = "#ffffff",
              .entry_bg = "#2d2d30",
              .entry_fg = "#ffffff",
              .button_bg = "#0e639c",
              .button_fg = "#ffffff",
              .accent = "#0078d4",
              .success = "#16825d",
              .warning = "#ff8c00",
              .error = "#f14c4c",
              .border = "#3e3e42",
              .select_bg = "#094771",
              .select_fg = "#ffffff",
              .tree_bg = "#252526",
              .tree_fg = "#cccccc",
              .header_bg = "#2d2d30",
              .header_fg = "#cccccc",
              .filter_bg = "#12626E",
              .builder_bg = "#214348",
              .history_bg = "#0F2342",
          }},
    Theme{"Light",
          {
              .bg = "#f3f3f3",
              .fg = "#000000",
              .entry_bg = "#ffffff",
              .entry_fg = "#000000",
              .button_bg = "#0078d4",
              .button_fg = "#ffffff",
              .accent = "#005a9e",
              .success = "#107c41",
              .warning = "#d83b01",
              .error = "#a80000",
              .border = "#cccccc",
              .select_bg = "#cce8ff",
              .select_fg = "#000000",
              .tree_bg = "#ffffff",
              .tree_fg = "#333333",
              .header_bg = "#e1e1e1",
              .header_fg = "#333333",
              .filter_bg = "#d0e5e8",
              .builder_bg = "#e6f2f4",
              .history_bg = "#e5eaf5",
          }},
    Theme{"Dracula",
          {
              .bg = "#282a36",
              .fg = "#f8f8f2",
              .entry_bg = "#44475a",
              .entry_fg = "#f8f8f2",
              .button_bg = "#bd93f9",
              .button_fg = "#282a36",
              .accent = "#ff79c6",
              .success = "#50fa7b",
              .warning = "#ffb86c",
              .error = "#ff5555",
              .border = "#6272a4",
              .select_bg = "#44475a",
              .select_fg = "#f8f8f2",
              .tree_bg = "#282a36",
              .tree_fg = "#f8f8f2",
              .header_bg = "#21222c",
              .header_fg = "#f8f8f2",
              .filter_bg = "#313342",
              .builder_bg = "#383a4a",
              .history_bg = "#2a2b38",
          }},
    Theme{"Ocean Dark",
          {
              .bg = "#0f141e",
              .fg = "#e5e9f0",
              .entry_bg = "#1d2433",
              .entry_fg = "#e5e9f0",
              .button_bg = "#5e81ac",
              .button_fg = "#eceff4",
              .accent = "#88c0d0",
              .success = "#a3be8c",
              .warning = "#ebcb8b",
              .error = "#bf616a",
              .border = "#3b4252",
              .select_bg = "#434c5e",
              .select_fg = "#e5e9f0",
              .tree_bg = "#151b29",
              .tree_fg = "#d8dee9",
              .header_bg = "#182030",
              .header_fg = "#e5e9f0",
              .filter_bg = "#1a2538",
              .builder_bg = "#1e2b40",
              .history_bg = "#162032",
          }},
}};

// Name and table describe the same theme and are set together. The pointer stays valid for the
// whole run because kThemes has static storage. The first theme in the list is the one active at
// start.
struct ActiveTheme {
  std::string name{kThemes[0].name};
  const ColourTable* colours = &kThemes[0].colours;
};

// A static inside the function is built on first use, so the state is ready even when another
// static initialiser asks for a colour.
ActiveTheme& active() {
  static ActiveTheme state;
  return state;
}

}  // namespace

const std::array<std::string_view, 20>& ColourTable::keys() { return kKeys; }

std::optional<std::string_view> ColourTable::get(std::string_view key) const {
  for (const KeyField& kf : kFields)
    if (kf.key == key) return this->*kf.field;
  return std::nullopt;
}

std::string_view ColourTable::get_or(std::string_view key, std::string_view fallback) const {
  return get(key).value_or(fallback);
}

const std::array<Theme, 4>& THEMES() { return kThemes; }

const std::string& ACTIVE_THEME() { return active().name; }

// A reference taken before a theme change goes on showing the former table, since a change moves
// the pointer and leaves the tables alone. Call this again after set_active_theme().
const ColourTable& C() { return *active().colours; }

const ColourTable* find_theme(std::string_view name) {
  for (const Theme& t : kThemes)
    if (t.name == name) return &t.colours;
  return nullptr;
}

// The lookup comes before any write, so an unknown name leaves both members untouched. The new
// string is built before it is assigned, so `name` may even be a view of ACTIVE_THEME() itself.
bool set_active_theme(std::string_view name) {
  const ColourTable* table = find_theme(name);
  if (!table) return false;
  ActiveTheme& state = active();
  state.name = std::string(name);
  state.colours = table;
  return true;
}

namespace {

// The relative luminance of "#rgb" or "#rrggbb", or nullopt.
std::optional<double> luminance(std::string_view colour) {
  // The length check comes first: it keeps colour[0] and the digit positions below in range, also
  // for an empty text.
  if (colour.size() != 4 && colour.size() != 7) return std::nullopt;
  if (colour[0] != '#') return std::nullopt;
  const auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  // Digits per channel. Channel k starts at 1 + k * per, so green in "#rrggbb" is read from
  // positions 3 and 4.
  const size_t per = colour.size() == 4 ? 1 : 2;
  double sum = 0;
  const double weight[] = {0.2126, 0.7152, 0.0722};
  for (size_t k = 0; k < 3; ++k) {
    int v = 0;
    for (size_t i = 0; i < per; ++i) {
      const int d = digit(colour[1 + k * per + i]);
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    // A single digit stands for the same digit twice: "f" is 15 * 17 = 255, and "8" is 8 * 17 =
    // 136, which is 0x88.
    if (per == 1) v *= 17;
    const double c = v / 255.0;
    // Undoes the sRGB gamma curve before weighting, as luminance adds up in linear light: channel
    // value 128 counts as about 0.216, not 0.5. The weights add up to 1, so black gives 0 and
    // white gives 1.
    sum += weight[k] * (c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return sum;
}

}  // namespace

// Dividing the larger by the smaller makes the order of the arguments irrelevant. The 0.05 keeps
// the divisor above zero for black and gives white on black 1.05 / 0.05 = 21.
std::optional<double> contrast_ratio(std::string_view a, std::string_view b) {
  const auto la = luminance(a), lb = luminance(b);
  if (!la || !lb) return std::nullopt;
  return (std::max(*la, *lb) + 0.05) / (std::min(*la, *lb) + 0.05);
}

// White on #88c0d0 reaches about 2:1, so it is replaced; black reaches about 10.5:1 there and
// wins. A tie goes to black. Past the early return bg is known to be readable, which the two
// dereferences below rely on.
std::string readable_on(std::string_view bg, std::string_view preferred) {
  const auto own = contrast_ratio(bg, preferred);
  if (!own || *own >= 3.0) return std::string(preferred);
  return *contrast_ratio(bg, "#000000") >= *contrast_ratio(bg, "#ffffff") ? "#000000" : "#ffffff";
}

std::string grey_on(std::string_view bg, double ratio) {
  // This one check covers every dereference below, because the greys produced by snprintf are
  // valid "#rrggbb" texts.
  if (!luminance(bg)) return std::string(bg);
  const bool darker = *contrast_ratio(bg, "#000000") >= *contrast_ratio(bg, "#ffffff");
  // Room for '#', six digits and the terminating zero. If no grey reaches the ratio, the loop runs
  // out and the last one tried, pure black or pure white, is returned.
  char text[8] = "#000000";
  for (int step = 0; step <= 255; ++step) {
    const int v = darker ? 255 - step : step;
    std::snprintf(text, sizeof text, "#%02x%02x%02x", v, v, v);
    if (*contrast_ratio(bg, text) >= ratio) break;
  }
  return text;
}

// The two limits differ on purpose: a preferred colour is accepted from 3:1, but a replacement
// aims for 4.5:1.
std::string muted_on(std::string_view bg, std::string_view preferred) {
  const auto own = contrast_ratio(bg, preferred);
  if (!own || *own >= 3.0) return std::string(preferred);
  return grey_on(bg, 4.5);
}

// A preferred colour can fail for being too strong as well as too faint. White on #0e639c has
// about 6.4:1 and would look enabled, so grey_on chooses instead. An unreadable colour on either
// side returns `preferred` unchanged.
std::string disabled_on(std::string_view bg, std::string_view preferred) {
  const auto own = contrast_ratio(bg, preferred);
  if (!own || (*own >= 1.5 && *own < 3.0)) return std::string(preferred);
  return grey_on(bg, 2.0);
}

}  // namespace ui
