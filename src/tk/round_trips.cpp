#include "tk/round_trips.h"

#include <dlfcn.h>

#include <array>
#include <iterator>

namespace tk {
namespace {

// The server's answer for one 16-bit channel on an 8-bit TrueColor map: its
// top eight bits are the level, given back as a 16-bit value.
unsigned long channel_level(unsigned short& value) {
  const unsigned long level = value >> 8;
  value = static_cast<unsigned short>(level * 257);
  return level;
}

template <typename Fn>
Fn next_definition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

bool colours_computed_locally(Display* display, Colormap colormap) {
  if (!display) return false;
  const int screen = DefaultScreen(display);
  if (colormap != DefaultColormap(display, screen)) return false;
  const Visual* v = DefaultVisual(display, screen);
  return v->c_class == TrueColor && v->bits_per_rgb == 8 && v->red_mask == 0xff0000 &&
         v->green_mask == 0x00ff00 && v->blue_mask == 0x0000ff;
}

void prefetch_atoms(Display* display) {
  if (!display) return;
  static const char* const names[] = {
      // Tk's selection and clipboard, set up with the first entry or text.
      "TARGETS", "MULTIPLE", "INCR", "TIMESTAMP", "TEXT", "COMPOUND_TEXT", "TK_WINDOW", "CLIPBOARD",
      "ATOM_PAIR",
      // Menus and the window manager's state of the main window.
      "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
      "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
      "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ICON",
      // Drag and drop; Xlib's colour-name database.
      "XdndAware", "XDCCC_LINEAR_RGB_CORRECTION", "XDCCC_LINEAR_RGB_MATRICES"};
  std::array<Atom, std::size(names)> atoms{};
  XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms.data());
}

}  // namespace tk

// These replace Xlib's own for the whole program (Tk calls them through the
// dynamic linker). What they do not answer goes on to Xlib's.
extern "C" __attribute__((visibility("default"))) Status XAllocColor(Display* display, Colormap colormap,
                                                                     XColor* colour) {
  using Fn = Status (*)(Display*, Colormap, XColor*);
  static const Fn xlib = tk::next_definition<Fn>("XAllocColor");
  if (!tk::colours_computed_locally(display, colormap)) return xlib ? xlib(display, colormap, colour) : 0;
  const unsigned long r = tk::channel_level(colour->red);
  const unsigned long g = tk::channel_level(colour->green);
  const unsigned long b = tk::channel_level(colour->blue);
  colour->pixel = (r << 16) | (g << 8) | b;
  return 1;
}

// The colours answered here were never allocated at the server, which would
// refuse to free them (an X error that ends the program). On such a colormap
// freeing has nothing to give back: nothing is sent.
extern "C" __attribute__((visibility("default"))) int XFreeColors(Display* display, Colormap colormap,
                                                                  unsigned long* pixels, int count,
                                                                  unsigned long planes) {
  using Fn = int (*)(Display*, Colormap, unsigned long*, int, unsigned long);
  static const Fn xlib = tk::next_definition<Fn>("XFreeColors");
  if (!tk::colours_computed_locally(display, colormap)) return xlib ? xlib(display, colormap, pixels, count, planes) : 0;
  return 1;
}

extern "C" __attribute__((visibility("default"))) int XQueryColor(Display* display, Colormap colormap,
                                                                  XColor* colour) {
  using Fn = int (*)(Display*, Colormap, XColor*);
  static const Fn xlib = tk::next_definition<Fn>("XQueryColor");
  if (!tk::colours_computed_locally(display, colormap)) return xlib ? xlib(display, colormap, colour) : 0;
  const unsigned long p = colour->pixel;
  colour->red = static_cast<unsigned short>(((p >> 16) & 0xff) * 257);
  colour->green = static_cast<unsigned short>(((p >> 8) & 0xff) * 257);
  colour->blue = static_cast<unsigned short>((p & 0xff) * 257);
  colour->flags = DoRed | DoGreen | DoBlue;
  return 1;
}
