#pragma once
// The update settings, fixed once at start-up: where the update service is,
// which version this program is, and where downloads go.

#include <string>
#include <string_view>

namespace update {

// Folder name of downloaded updates inside the application-data folder.
inline constexpr const char* kUpdatesFolderName = "updates";

// The running program's version, from the build.
const std::string& APP_VERSION();

// The address of the update service used when nothing else names one. It lies
// under the reserved ".invalid" domain until a real service runs, so a check
// fails honestly instead of asking a stranger.
inline constexpr std::string_view kDefaultUpdateEndpoint = "https://updates.brisquel.invalid/v1/check";

// The environment variable that overrides every other endpoint setting.
inline constexpr const char* kEndpointEnv = "BRISQUEL_UPDATE_ENDPOINT";
// The member of settings.json that names the endpoint.
inline constexpr const char* kEndpointSetting = "update_endpoint";

// The update service's address; set once at start-up.
std::string& UPDATE_ENDPOINT();

// The endpoint as start-up decides it: $BRISQUEL_UPDATE_ENDPOINT when set and
// non-empty; else the string member "update_endpoint" of the settings file at
// `settings_path` when it is present and non-empty; else the default. An
// unreadable or malformed settings file counts as naming none. Never throws.
std::string resolve_update_endpoint(const std::string& settings_path);

// Path of the updates folder; set once at start-up, created only when a download needs it.
std::string& UPDATES_DIR();

}  // namespace update
