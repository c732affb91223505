#pragma once
// Fewer round trips to the X server while the window is built and first drawn.
//
// Tk asks the server for every colour it allocates and, to draw text, for the
// colour of every pixel value it draws in; it also looks up each atom it
// needs on its own. While the main window is built and first drawn that is
// about a hundred requests, each of which waits for the server's answer.
//
//  - On a 24-bit TrueColor default colormap (every X server in use today)
//    the server's answer is pure arithmetic: the top eight bits of each
//    channel, in their place in the pixel, and back. XAllocColor and
//    XQueryColor are answered here, as the server would answer them, and
//    XFreeColors has nothing to give back; any other colormap or visual goes
//    to the server as before.
//  - The atoms that Tk's selection, menus, window-manager hints and the
//    drag-and-drop package look up one by one are looked up together, in one
//    round trip, into Xlib's own cache.

#include <X11/Xlib.h>

namespace tk {

// Whether `colormap` is one whose colours are worked out without the server.
bool colours_computed_locally(Display* display, Colormap colormap);

// Looks up, in one round trip, the atoms the program's windows will need.
void prefetch_atoms(Display* display);

}  // namespace tk
