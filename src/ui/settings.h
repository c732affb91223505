#pragma once
// The settings file: a small JSON object in the application-data folder whose
// member "theme" names the chosen theme. Other members are kept as they are
// whenever the file is rewritten.

#include <string>
#include <string_view>

namespace ui {

// Path of the settings file. Set once at start-up by init_theme_state(); tests
// may point it elsewhere.
std::string& SETTINGS_FILE();

// Start-up values: SETTINGS_FILE = the application-data "settings.json" (the bare
// name when that folder cannot be made), active theme "Dark".
void init_theme_state();

// Reads the settings file once at start-up and makes the theme it names active.
//  - When SETTINGS_FILE does not exist but the current folder holds a
//    "settings.json", that file is copied there first (never replacing anything;
//    a failed copy is ignored). The file in the current folder stays.
//  - Only a JSON object whose member "theme" is a string naming a built-in theme
//    exactly (same case) changes anything; any other content, an unreadable
//    file or invalid JSON or UTF-8 leaves the theme as it was.
// Never throws, shows nothing, and writes nothing besides the copy.
void load_theme_settings();

// Stores `theme` as the member "theme" of the settings file, keeping every other
// member and the order of the members ("theme" keeps its place, or comes last
// when new). When the file exists but cannot be read or is not a JSON object,
// it is first set aside as "settings.json.corrupt-<time>" and a fresh document
// is written. The file is written atomically, compact (no indentation).
// Throws std::runtime_error naming the file when it cannot be saved.
void save_theme_setting(std::string_view theme);

}  // namespace ui
