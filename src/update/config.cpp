/*
 * Holds the update settings as function-local statics, built on first use. The endpoint and folder
 * are returned by mutable reference, so what start-up assigns is what later callers read;
 * resolve_update_endpoint only computes a value and stores nothing.
 */
#include "update/config.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/fs.h"

#ifndef BRISQUEL_VERSION
#error "BRISQUEL_VERSION comes from the build"
#endif

namespace update {

const std::string& APP_VERSION() {
  static const std::string version = BRISQUEL_VERSION;
  return version;
}

std::string& UPDATE_ENDPOINT() {
  static std::string endpoint(kDefaultUpdateEndpoint);
  return endpoint;
}

std::string resolve_update_endpoint(const std::string& settings_path) {
  if (const char* env = std::getenv(kEndpointEnv); env && *env) return env;
  try {
    if (!settings_path.empty() && platform::exists_lstat(settings_path)) {
      // With exceptions turned off, malformed JSON parses to a discarded value, which fails the
      // is_object test and leads to the default.
      const auto doc = nlohmann::json::parse(platform::read_file(settings_path), nullptr, false);
      if (doc.is_object()) {
        const auto it = doc.find(kEndpointSetting);
        if (it != doc.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
          return it->get<std::string>();
      }
    }
  } catch (...) {
    // An unreadable settings file names no endpoint.
  }
  return std::string(kDefaultUpdateEndpoint);
}

std::string& UPDATES_DIR() {
  static std::string dir;
  return dir;
}

}  // namespace update
