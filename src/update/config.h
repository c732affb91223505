#pragma once
#include <string>

namespace update {

// Folder name of downloaded updates inside the application-data folder.
inline constexpr const char* kUpdatesFolderName = "updates";

// Path of the updates folder; set once at start-up, created only when a download needs it.
std::string& UPDATES_DIR();

}  // namespace update
