/*
 * Opens three shared libraries by name at run time and fills a table of function pointers from
 * each. Every public accessor keeps its table in a function-local static: the first caller runs
 * the loader, threads arriving meanwhile wait, and later calls return the same table. The three
 * are independent, so a missing libarchive, for instance, does not affect curl_api().
 */
#include "update/lazy_libs.h"

#include "platform/shared_library.h"

namespace update {
namespace {

// The names the libraries are installed under for the version the program is
// built against.
constexpr const char* kCurlLibrary = "libcurl.so.4";
constexpr const char* kArchiveLibrary = "libarchive.so.13";
constexpr const char* kCryptoLibrary = "libcrypto.so.3";

using Library = platform::SharedLibrary;

// The field types come from the library headers, but the compiler cannot check the strings: a name
// that does not match its field would be called through the wrong signature. A new function needs
// a field in the struct and a line here.
CurlApi load_curl() {
  // The pointers are used long after this local object is gone, so the library has to stay mapped
  // beyond its lifetime.
  const Library lib(kCurlLibrary);
  CurlApi a{};
  lib.get(a.global_init, "curl_global_init");
  lib.get(a.easy_init, "curl_easy_init");
  lib.get(a.easy_cleanup, "curl_easy_cleanup");
  lib.get(a.easy_setopt, "curl_easy_setopt");
  lib.get(a.easy_getinfo, "curl_easy_getinfo");
  lib.get(a.easy_perform, "curl_easy_perform");
  lib.get(a.easy_strerror, "curl_easy_strerror");
  lib.get(a.slist_append, "curl_slist_append");
  lib.get(a.slist_free_all, "curl_slist_free_all");
  lib.get(a.url, "curl_url");
  lib.get(a.url_set, "curl_url_set");
  lib.get(a.url_get, "curl_url_get");
  lib.get(a.url_cleanup, "curl_url_cleanup");
  lib.get(a.free, "curl_free");
  return a;
}

// Covers both halves of an extraction: the read_ functions take entries from the archive, the
// write_ functions put them on disk, and the entry_ functions inspect or change an entry in
// between.
ArchiveApi load_archive() {
  const Library lib(kArchiveLibrary);
  ArchiveApi a{};
  lib.get(a.read_new, "archive_read_new");
  lib.get(a.read_support_format_zip, "archive_read_support_format_zip");
  lib.get(a.read_open_filename, "archive_read_open_filename");
  lib.get(a.read_next_header, "archive_read_next_header");
  lib.get(a.read_data_block, "archive_read_data_block");
  lib.get(a.read_free, "archive_read_free");
  lib.get(a.write_disk_new, "archive_write_disk_new");
  lib.get(a.write_disk_set_options, "archive_write_disk_set_options");
  lib.get(a.write_header, "archive_write_header");
  lib.get(a.write_data_block, "archive_write_data_block");
  lib.get(a.write_finish_entry, "archive_write_finish_entry");
  lib.get(a.write_close, "archive_write_close");
  lib.get(a.write_free, "archive_write_free");
  lib.get(a.error_string, "archive_error_string");
  lib.get(a.entry_filetype, "archive_entry_filetype");
  lib.get(a.entry_hardlink, "archive_entry_hardlink");
  lib.get(a.entry_symlink, "archive_entry_symlink");
  lib.get(a.entry_pathname, "archive_entry_pathname");
  lib.get(a.entry_pathname_utf8, "archive_entry_pathname_utf8");
  lib.get(a.entry_copy_pathname, "archive_entry_copy_pathname");
  lib.get(a.entry_size_is_set, "archive_entry_size_is_set");
  lib.get(a.entry_size, "archive_entry_size");
  lib.get(a.entry_perm, "archive_entry_perm");
  lib.get(a.entry_set_perm, "archive_entry_set_perm");
  return a;
}

CryptoApi load_crypto() {
  const Library lib(kCryptoLibrary);
  CryptoApi a{};
  lib.get(a.md_ctx_new, "EVP_MD_CTX_new");
  lib.get(a.md_ctx_free, "EVP_MD_CTX_free");
  lib.get(a.sha256, "EVP_sha256");
  lib.get(a.digest_init_ex, "EVP_DigestInit_ex");
  lib.get(a.digest_update, "EVP_DigestUpdate");
  lib.get(a.digest_final_ex, "EVP_DigestFinal_ex");
  return a;
}

}  // namespace

const CurlApi& curl_api() {
  // If the loader throws, the static counts as uninitialised, which is what makes the next call
  // try again.
  static const CurlApi api = load_curl();
  return api;
}

const ArchiveApi& archive_api() {
  static const ArchiveApi api = load_archive();
  return api;
}

const CryptoApi& crypto_api() {
  static const CryptoApi api = load_crypto();
  return api;
}

}  // namespace update
