#pragma once
// Shared pieces of the update tests: a local HTTPS server whose CA the client
// trusts through CURL_CA_BUNDLE, zip archives with any entry names, and polling.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/https_server.h"
#include "support/test_env.h"
#include "support/xvfb.h"
#include "update/download.h"

namespace update_test {

using testing_support::HttpRequest;
using testing_support::HttpResponse;
using testing_support::HttpsServer;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::TestPki;

// Polls for a condition; the limit only guards against hanging forever.
template <typename F>
bool eventually(F done, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

using update::sha256_hex;

// A CA made for this test, trusted by the update client through its CA setting.
class LocalService {
 public:
  explicit LocalService(HttpsServer::Handler handler)
      : pki_(TestPki::make(dir_.path())),
        bundle_("CURL_CA_BUNDLE", pki_.ca_file.c_str()),
        no_proxy_("no_proxy", "127.0.0.1,localhost"),
        server_(std::make_unique<HttpsServer>(pki_, std::move(handler))) {}
  HttpsServer& server() { return *server_; }
  std::string url(const std::string& path) const { return server_->url(path); }
  const TestPki& pki() const { return pki_; }

 private:
  TempDir dir_;
  TestPki pki_;
  ScopedEnv bundle_;
  ScopedEnv no_proxy_;
  std::unique_ptr<HttpsServer> server_;
};

inline HttpResponse json_reply(int status, const std::string& body) {
  HttpResponse r;
  r.status = status;
  r.body = body;
  return r;
}

struct ZipEntry {
  enum Kind { file, dir, symlink } kind = file;
  std::string name;
  std::string data;        // file content, or the link target
  unsigned mode = 0644;
};

// Writes a zip archive whose entries carry exactly the given names.
inline void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write zip");
  for (const ZipEntry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    switch (e.kind) {
      case ZipEntry::file:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case ZipEntry::dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ZipEntry::symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_copy_symlink(entry, e.data.c_str());
        break;
    }
    archive_write_header(a, entry);
    if (e.kind == ZipEntry::file && !e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

}  // namespace update_test
