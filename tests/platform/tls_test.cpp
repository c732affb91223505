/*
 * Checks how certificate trust is set up for the process: a usable system store leaves the
 * environment alone, and otherwise the first bundle found is named in SSL_CERT_FILE and
 * CURL_CA_BUNDLE where they are unset. Each case builds its files in a temporary folder, presets
 * both variables, calls ensure_tls_trust, and reads the environment back.
 */
#include "platform/tls.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "support/test_env.h"
#include "support/xvfb.h"

namespace {

using platform::TlsSetup;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_all;

// Keeps unset (nullopt) apart from set but empty, which the cases below treat differently. The
// value is copied, since getenv's pointer may not outlive a later change of the variable.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

TEST(TlsTrust, SystemStoreFirstThenBundleOnlyForUnsetVariables) {
  enum Store { none, file, folder_with_entry, empty_folder };
  // With SSL_CERT_FILE preset to /mine.pem and no store, that value stays while the unset
  // CURL_CA_BUNDLE gets the bundle. A variable set to "" counts as set and stays empty.
  struct Case {
    const char* name;
    Store store;
    bool bundle;                  // the second candidate exists (the first never does)
    const char* ssl_cert_before;  // null: unset
    const char* curl_before;
    TlsSetup expected;
    // Expected values after; "<bundle>" stands for the bundle path.
    const char* ssl_cert_after;
    const char* curl_after;
  } cases[] = {
      {"store file, nothing set", file, true, nullptr, nullptr, TlsSetup::system_store, nullptr, nullptr},
      {"store folder, nothing set", folder_with_entry, true, nullptr, nullptr, TlsSetup::system_store, nullptr,
       nullptr},
      {"store file, values kept", file, true, "/mine.pem", "", TlsSetup::system_store, "/mine.pem", ""},
      {"empty store folder, bundle", empty_folder, true, nullptr, nullptr, TlsSetup::bundle, "<bundle>", "<bundle>"},
      {"bundle, SSL_CERT_FILE preset", none, true, "/mine.pem", nullptr, TlsSetup::bundle, "/mine.pem", "<bundle>"},
      {"bundle, CURL_CA_BUNDLE preset empty", none, true, nullptr, "", TlsSetup::bundle, "<bundle>", ""},
      {"nothing available", none, false, nullptr, nullptr, TlsSetup::defaults, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    platform::TlsTrust trust;
    trust.system_store_file = tmp / "cert.pem";
    trust.system_store_dir = tmp / "certs";
    trust.bundle_candidates = {tmp / "missing.pem", tmp / "bundle.pem", tmp / "other.pem"};
    // The third candidate exists too when there is a bundle, so taking the last one instead of the
    // first would show.
    write_all(tmp / "other.pem", "---");
    if (c.store == file) write_all(trust.system_store_file, "---");
    // Both folder cases need the folder; the entry written next is what makes it count as a store.
    if (c.store == folder_with_entry || c.store == empty_folder) ::mkdir(trust.system_store_dir.c_str(), 0777);
    if (c.store == folder_with_entry) write_all(trust.system_store_dir + "/abcd1234.0", "---");
    if (c.bundle) write_all(tmp / "bundle.pem", "---");
    else ::mkdir((tmp / "bundle.pem").c_str(), 0777);  // a folder is no bundle
    if (!c.bundle) ::unlink((tmp / "other.pem").c_str());

    ScopedEnv ssl("SSL_CERT_FILE", c.ssl_cert_before), curl("CURL_CA_BUNDLE", c.curl_before);
    EXPECT_EQ(platform::ensure_tls_trust(trust), c.expected);
    auto expected = [&](const char* v) -> std::optional<std::string> {
      if (!v) return std::nullopt;
      return std::string(v) == "<bundle>" ? tmp / "bundle.pem" : std::string(v);
    };
    EXPECT_EQ(env("SSL_CERT_FILE"), expected(c.ssl_cert_after));
    EXPECT_EQ(env("CURL_CA_BUNDLE"), expected(c.curl_after));
  }
}

TEST(TlsTrust, DefaultsNameTheSystemStoreAndTheShippedBundleFirst) {
  const platform::TlsTrust t = platform::default_tls_trust();
  EXPECT_FALSE(t.system_store_file.empty());
  EXPECT_FALSE(t.system_store_dir.empty());
  ASSERT_FALSE(t.bundle_candidates.empty());
  // Just this part is looked for, since what comes before /resources depends on where the test
  // runs.
  EXPECT_NE(t.bundle_candidates.front().find("/resources/cacert.pem"), std::string::npos);
}

}  // namespace
