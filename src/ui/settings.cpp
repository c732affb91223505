#include "ui/settings.h"

#include "platform/fs.h"
#include "platform/paths.h"
#include "ui/theme.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <stdexcept>

namespace ui {
namespace {

constexpr const char* kSettingsName = "settings.json";

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An older version kept its settings in the current folder; bring them over once.
void carry_over_old_settings(const std::string& target) {
  if (platform::exists_lstat(target) || !is_regular_file(kSettingsName)) return;
  try {
    platform::create_file_atomic(target, platform::read_file(kSettingsName));
  } catch (const std::exception&) {
    // Loading goes on without it.
  }
}

// The settings document, or nullopt when the file holds no JSON object.
std::optional<nlohmann::ordered_json> parse_object(const std::string& bytes) {
  auto doc = nlohmann::ordered_json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

}  // namespace

std::string& SETTINGS_FILE() {
  static std::string path = kSettingsName;
  return path;
}

void init_theme_state() {
  SETTINGS_FILE() = platform::get_appdata_path(kSettingsName);
  set_active_theme("Dark");
}

void load_theme_settings() {
  try {
    const std::string path = SETTINGS_FILE();
    carry_over_old_settings(path);
    if (!platform::exists_lstat(path)) return;
    const auto doc = parse_object(platform::read_file(path));
    if (!doc) return;
    const auto it = doc->find("theme");
    if (it == doc->end() || !it->is_string()) return;
    set_active_theme(it->get_ref<const std::string&>());
  } catch (...) {
    // Whatever went wrong, the program starts with the theme it has.
  }
}

void save_theme_setting(std::string_view theme) {
  const std::string path = SETTINGS_FILE();
  try {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    if (platform::exists_lstat(path)) {
      std::optional<nlohmann::ordered_json> current;
      try {
        current = parse_object(platform::read_file(path));
      } catch (const std::system_error&) {
        // Unreadable: treated like a damaged file below.
      }
      if (current)
        doc = std::move(*current);
      else
        platform::set_aside_corrupt(path);
    }
    doc["theme"] = std::string(theme);
    platform::write_file_atomic(path, doc.dump());
  } catch (const std::exception& e) {
    throw std::runtime_error("The theme could not be saved to \"" + path + "\": " + e.what());
  }
}

}  // namespace ui
