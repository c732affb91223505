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
// throws and prints nothing (but see photo_reader_problem).
//
// The two photo fields are read by the photo reader, a shared object of the
// program's own beside the executable, loaded on the first photo value asked
// for (from any thread) rather than with the program.
std::string metadata_value(std::string_view field, const std::string& path);

// The photo reader's file name, and where it is looked for: beside the
// running executable.
inline constexpr const char* kPhotoReaderFile = "brisquel-photo.so";
std::string photo_reader_path();

// Empty when the photo fields can be read; otherwise why not, in a sentence
// naming the reader's path ("cannot load /opt/b/brisquel-photo.so: ..."), and
// then both photo fields give empty texts. Loads the reader on the first call;
// a reader that cannot be loaded is also reported once on standard error.
std::string photo_reader_problem();

}  // namespace changes
