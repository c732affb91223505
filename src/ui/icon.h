#pragma once
// The application icon: the logo scaled with a Lanczos-3 filter of our own.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tk/tk.h"

namespace ui {

// Straight (not premultiplied) RGBA pixels, row by row, 4 bytes per pixel.
struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> px;
};

// Scales `src` to exactly width x height (aspect not kept) with a separable
// Lanczos-3 filter, widened when shrinking; colours are weighted by alpha so
// transparent pixels do not bleed into the edges. Throws std::invalid_argument
// for an empty source or a size below 1.
Rgba lanczos_resize(const Rgba& src, int width, int height);

// The pixels of an existing photo image, with alpha. Throws tk::Error when
// there is no photo of that name.
Rgba read_photo(tk::Interp& in, const std::string& photo);
// A new photo image holding `img`; returns its name.
std::string make_photo(tk::Interp& in, const Rgba& img);

// Reads `file` (PNG or any format Tk knows), scales it to w x h and returns a
// new photo image; nullopt when anything fails. Not cached.
std::optional<std::string> load_scaled_photo(tk::Interp& in, const std::string& file, int w, int h);

// The logo ("logo.png" from the resource folder) at w x h, loaded once per
// size and kept for the life of the interpreter; nullopt when it cannot be
// loaded (a failure is not remembered: the next call tries again). Never throws.
std::optional<std::string> get_app_icon(tk::Interp& in, int w = 64, int h = 64);

// Puts the 64x64 logo on the top-level window `win` (and as the default of
// later top-level windows) with `wm iconphoto -default`. Without a logo, or
// when the window is gone, nothing happens. Never throws.
void set_window_icon(tk::Interp& in, const std::string& win);

// Deletes the cached icon photos; the next get_app_icon loads afresh.
void forget_app_icons(tk::Interp& in);

}  // namespace ui
