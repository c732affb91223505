#pragma once
// The Help menu's windows: the user guide, the user agreement and the About box.

#include <string>

namespace app {

class BrisquelApp;

// The guide shown by show_help and the agreement shown by show_agreement, as
// inserted into their text widgets (each line ended by a line break).
const std::string& help_text();
const std::string& agreement_text();
// The About box's description: three lines, an empty line and the rights notice.
const std::string& about_description();
inline constexpr const char* kVersionLine = "Version 1.0.0";

// "How to Use": a resizable 650x550 window with the guide in a read-only,
// scrollable text and a "Close" button. Not modal; every call opens another.
void show_help(BrisquelApp& app);

// "User Agreement - Brisquel": a resizable 600x520 modal window (transient,
// local grab) centred on the main window, with the agreement in a read-only,
// scrollable text and an "I Understand" button that only closes it. Returns at
// once; the grab lasts until the window is gone.
void show_agreement(BrisquelApp& app);

// "About Brisquel": a fixed 360x320 modal box centred on the main window with
// an accent bar, the logo (or a drawn stand-in), the name, the version line,
// the description and a "Close" button. Returns at once.
void show_about(BrisquelApp& app);

}  // namespace app
