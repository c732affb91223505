#pragma once
// Extraction of a downloaded ZIP archive into a folder it never leaves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct ExtractLimits {
  size_t max_entries = 10000;
  std::uint64_t max_total_bytes = std::uint64_t{4} << 30;  // 4 GiB unpacked
};

// The relative path an entry name stands for inside the extraction folder:
// split at '/' and '\', a drive ("C:") dropped from the first part, and every
// empty, "." or ".." part left out. nullopt when nothing is left.
std::optional<std::string> safe_entry_path(std::string_view name);

// Extracts the ZIP archive `archive` into the existing folder `dir`. Names are
// rebuilt with safe_entry_path; link entries and anything that is neither a
// file nor a folder are skipped; no set-id or sticky bits are given; an entry
// never replaces what is already there (a repeated name keeps its first copy).
// Throws std::runtime_error when the archive cannot be read or a limit is
// passed; what was written so far stays inside `dir`.
void extract_zip(const std::string& archive, const std::string& dir, const ExtractLimits& limits = {});

}  // namespace update
