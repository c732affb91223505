/*
 * Picks where root certificates come from by probing paths on disk, without reading any
 * certificate. The caller's TlsTrust supplies the paths, two small probes test them in order, and
 * the first hit decides the TlsSetup returned. The process environment is the only shared state,
 * written just when a bundle is chosen.
 */
#include "platform/tls.h"

#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// stat follows links, so a link to a readable file counts; a folder does not.
bool readable_file(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), R_OK) == 0;
}

// Stops at the first real entry; a folder that is missing or cannot be opened counts as empty.
bool folder_has_entries(const std::string& path) {
  if (path.empty()) return false;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// A variable set to the empty text is still set, and keeps that value.
void set_if_unset(const char* name, const std::string& value) {
  const char* current = std::getenv(name);
  if (!current) ::setenv(name, value.c_str(), 0);
}

}  // namespace

TlsTrust default_tls_trust() {
  TlsTrust t;
  // OpenSSL's defaults, as the libcrypto the program is built with reports them.
  t.system_store_file = BQ_OPENSSL_CERT_FILE;
  t.system_store_dir = BQ_OPENSSL_CERT_DIR;
  t.bundle_candidates = {
      join_path(resource_dir(), "cacert.pem"),
      "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu
      "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",              // openSUSE
      "/etc/ssl/cert.pem",                   // Alpine, Arch
  };
  return t;
}

TlsSetup ensure_tls_trust(const TlsTrust& trust) {
  if (readable_file(trust.system_store_file) || folder_has_entries(trust.system_store_dir))
    return TlsSetup::system_store;
  for (const std::string& bundle : trust.bundle_candidates) {
    if (!readable_file(bundle)) continue;
    set_if_unset("SSL_CERT_FILE", bundle);
    set_if_unset("CURL_CA_BUNDLE", bundle);
    return TlsSetup::bundle;
  }
  return TlsSetup::defaults;
}

}  // namespace platform
