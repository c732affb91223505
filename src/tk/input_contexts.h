#pragma once
// Input-method contexts only for the windows that take typed text.
//
// Tk gives every window an input-method context the first time an event
// reaches it: about ten round trips to the X server each, for the hundreds of
// frames, labels and buttons of a window that never take typed text, most of
// them while the window first shows. Once this has run on a thread (more calls
// do nothing), a window whose class does not take typed text is left without
// one. Keys that reach such a window (a shortcut, Space on a button) are read
// as without an input method, which is all it needs. Entries, texts,
// spinboxes and comboboxes, ttk's or not, keep theirs.

#include <string>

namespace tk {

class Interp;

void input_contexts_only_where_typed();

// Whether the window `path` has an input-method context now; false for a path
// that is not a window.
bool has_input_context(Interp& in, const std::string& path);

}  // namespace tk
