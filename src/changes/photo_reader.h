#pragma once
// The photo reader: a small shared object of our own (brisquel-photo.so,
// beside the executable) that reads the EXIF block of a photo. The photo
// library and the thirty-odd libraries it brings along are loaded with it, on
// the first photo value a rule asks for, instead of with every start of the
// program. Its interface is plain C so that nothing of the photo library's C++
// crosses it; no exception leaves it and it prints nothing.
//
// Not safe from several threads at once: callers take one lock around every
// call.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The interface version; the program refuses a reader of another version.
#define BQ_PHOTO_READER_VERSION 1
int bq_photo_reader_version(void);

// The date part of the photo's EXIF DateTimeOriginal (of the image or photo
// group, not of a thumbnail), with ':' turned into '-' ("2023-08-15"). Writes
// at most `cap` bytes (NUL included) to `out` and returns the full length of the
// text, as snprintf does; 0 when the photo has no such date; -1 when the file
// cannot be read as a photo.
int bq_photo_date_taken(const char* path, char* out, size_t cap);

// The photo's GPS position in decimal degrees, south and west negative: 1 with
// `*latitude` and `*longitude` set; 0 when the photo has no usable position
// (a reference or a coordinate missing, not three numbers, a zero
// denominator); -1 when the file cannot be read as a photo.
int bq_photo_location(const char* path, double* latitude, double* longitude);

#ifdef __cplusplus
}
#endif
