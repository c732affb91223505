#pragma once
// Texts taken from a file's metadata for the "Add Metadata" rule: dates, size,
// the photo's capture date and its GPS position.

#include <array>
#include <string>
#include <string_view>

namespace changes {

// The metadata fields a rule can insert, in the order the rule row offers them.
inline constexpr std::array<std::string_view, 5> kMetadataFields = {
    "Creation Date", "Modification Date", "File Size", "EXIF Date Taken", "Location"};

// The placeholder shown for `field` when there is no real file to read
// ("Creation Date" -> "Creation_date", ...). A field outside kMetadataFields
// gives its own text with every blank replaced by "_".
std::string metadata_token(std::string_view field);

// The text of `field` for the file at `path`:
//   "Creation Date"      birth time (modification time where the file system keeps
//                        none), local date "%Y-%m-%d"
//   "Modification Date"  modification time, local date "%Y-%m-%d"
//   "File Size"          size in bytes followed by "B" ("48213B")
//   "EXIF Date Taken"    date part of EXIF DateTimeOriginal ("2023-08-15")
//   "Location"           GPS latitude_longitude in decimal degrees, four decimals,
//                        south and west negative ("48.8582_-2.2945")
// An empty path, a folder or a missing file gives metadata_token(field). Any
// failure to read the value, and an unknown field, give an empty text. Never
// throws and prints nothing.
std::string metadata_value(std::string_view field, const std::string& path);

}  // namespace changes
