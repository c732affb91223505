#pragma once
// Which trusted root certificates HTTPS verifies servers against. Decided once at
// start-up, before any connection: the system store when there is one, else a CA
// bundle file handed to the TLS layer and the HTTPS client through their
// environment variables (which started processes inherit).

#include <string>
#include <vector>

namespace platform {

struct TlsTrust {
  std::string system_store_file;               // OpenSSL's default CA file
  std::string system_store_dir;                // OpenSSL's default CA folder
  std::vector<std::string> bundle_candidates;  // bundle files, in order of preference
};

// The system store as OpenSSL knows it, and as bundles: resources/cacert.pem
// beside the program, then the usual distribution bundle files.
TlsTrust default_tls_trust();

enum class TlsSetup {
  system_store,  // the system store exists; the environment was not touched
  bundle,        // a bundle file was found and named in the unset variables
  defaults,      // nothing found; the TLS library's own defaults apply
};

// When the system store exists (its file is readable, or its folder holds at
// least one entry), returns system_store and changes no environment variable.
// Otherwise takes the first readable bundle candidate and sets SSL_CERT_FILE and
// then CURL_CA_BUNDLE to it, each only when unset, keeping any present value.
// With no bundle either, does nothing. Never logs; not thread-safe (setenv).
TlsSetup ensure_tls_trust(const TlsTrust& trust = default_tls_trust());

}  // namespace platform
