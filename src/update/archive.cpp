/*
 * Unpacks a ZIP through libarchive, passing each file or folder entry from a reader handle to a
 * disk writer handle. A stored name is rebuilt by safe_entry_path before the writer sees it, so
 * the archive chooses only the part of the path below the target folder. Entries and unpacked
 * bytes are tallied over the whole run and checked as they grow. Failures leave by exception, and
 * the two handles are then freed by their owners.
 */
#include "update/archive.h"

#include <sys/stat.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "update/lazy_libs.h"

namespace update {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_api().read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_api().write_free(a); }
};

bool is_drive(std::string_view part) {
  return part.size() >= 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// libarchive may have no text for an error, and a std::string must not be built from a null
// pointer.
std::string reason(archive* a) {
  const char* s = archive_api().error_string(a);
  return s ? s : "unknown error";
}

}  // namespace

// Parts are dropped, not resolved: "C:\a\..\b" becomes "a/b", not "b", and "/x//y/" becomes "x/y".
// A name such as "../.." leaves nothing and gives nullopt, which makes extract_zip skip the entry.
std::optional<std::string> safe_entry_path(std::string_view name) {
  std::string out;
  bool first = true;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // The drive goes before the dot test, so "C:.." is reduced to ".." and still dropped, while
    // "C:x" keeps its "x".
    if (first && is_drive(part)) part.remove_prefix(2);
    first = false;
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

void extract_zip(const std::string& archive_path, const std::string& dir, const ExtractLimits& limits) {
  const ArchiveApi& lib = archive_api();
  std::unique_ptr<archive, ReadDeleter> in(lib.read_new());
  std::unique_ptr<archive, WriteDeleter> out(lib.write_disk_new());
  if (!in || !out) throw std::runtime_error("the archive reader could not be set up");
  lib.read_support_format_zip(in.get());
  // Entry paths are our folder followed by the rebuilt relative name, so they
  // are absolute by design; the other safe-extract checks stay on. Without
  // ARCHIVE_EXTRACT_PERM no set-id bit is restored and the umask applies.
  lib.write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                          ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (lib.read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    throw std::runtime_error("the archive \"" + archive_path + "\" cannot be opened: " + reason(in.get()));

  size_t entries = 0;
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = lib.read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) throw std::runtime_error("the archive cannot be read: " + reason(in.get()));
    // Counted before the filters below, so skipped links and unusable names use up the limit too.
    if (++entries > limits.max_entries)
      throw std::runtime_error("the archive holds more than " + std::to_string(limits.max_entries) + " entries");

    const mode_t type = lib.entry_filetype(entry);
    if (lib.entry_hardlink(entry) || lib.entry_symlink(entry) || (type != AE_IFREG && type != AE_IFDIR))
      continue;
    // The name as stored (UTF-8 when the archive says so), whatever the locale.
    const char* raw = lib.entry_pathname_utf8(entry);
    if (!raw) raw = lib.entry_pathname(entry);
    if (!raw) continue;
    const auto rel = safe_entry_path(raw);
    if (!rel) continue;
    // Turns away an entry by its declared size before its file is created. total never exceeds the
    // limit here, so the unsigned subtraction cannot wrap: with 3 of 4 GiB used, a declared 2 GiB
    // is more than the 1 GiB left. A size may be undeclared, so the blocks are counted as well.
    if (type == AE_IFREG && lib.entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(lib.entry_size(entry)) > limits.max_total_bytes - total)
      throw std::runtime_error("the archive unpacks to more than " + std::to_string(limits.max_total_bytes) +
                               " bytes");

    // The bytes we chose are used as they are, with no conversion.
    lib.entry_copy_pathname(entry, (dir + "/" + *rel).c_str());
    // The mask drops the set-id and sticky bits; the added owner bits keep files writable and
    // folders open for the entries inside them. A file stored as 04555 becomes 0755.
    lib.entry_set_perm(entry, (lib.entry_perm(entry) & 0777) | (type == AE_IFDIR ? 0700 : 0600));
    if (lib.write_header(out.get(), entry) < ARCHIVE_WARN)
      throw std::runtime_error("\"" + *rel + "\" cannot be extracted: " + reason(out.get()));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        const int d = lib.read_data_block(in.get(), &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d < ARCHIVE_WARN) throw std::runtime_error("\"" + *rel + "\" cannot be read: " + reason(in.get()));
        // Added before the write, so the block that crosses the limit is not written.
        total += size;
        if (total > limits.max_total_bytes)
          throw std::runtime_error("the archive unpacks to more than " + std::to_string(limits.max_total_bytes) +
                                   " bytes");
        if (lib.write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          throw std::runtime_error("\"" + *rel + "\" cannot be written: " + reason(out.get()));
      }
    }
    if (lib.write_finish_entry(out.get()) < ARCHIVE_WARN)
      throw std::runtime_error("\"" + *rel + "\" cannot be written: " + reason(out.get()));
  }
  lib.write_close(out.get());
}

}  // namespace update
