#pragma once
// What an update check concludes from the service's answer, and the fields of
// the reply the rest of the feature reads.

#include <string>

#include <nlohmann/json.hpp>

#include "update/net.h"

namespace update {

// The reply's members, shared with the update service (README.md).
inline constexpr const char* kOfferedKey = "update_available";
inline constexpr const char* kVersionKey = "latest_version";
inline constexpr const char* kUrlKey = "download_url";
inline constexpr const char* kDigestKey = "sha256";

enum class CheckOutcome {
  failed,      // no usable answer: nothing came, an error status, not a JSON object
  up_to_date,  // the service offers nothing
  offered,     // status 200 and the offered field is true
};

// The outcome of a query. A 4xx or 5xx status and a body that is not a JSON
// object count as a failed check; any other status but 200, or a reply whose
// offered field is missing or false, means up to date.
CheckOutcome decide(const QueryResult& result);

// A JSON value taken as true or false the way the service means it: null,
// false, 0, "", [] and {} are false, everything else true.
bool truthy(const nlohmann::json& value);

// The reply's download address with surrounding white space removed; empty
// when missing, null or not a text.
std::string download_url_of(const nlohmann::json& reply);
// The reply's SHA-256 text; empty when missing or not a text.
std::string digest_of(const nlohmann::json& reply);

// The offered version as the panel shows it: the version field in its text
// form (a text as it is, anything else as JSON), control characters as spaces,
// cut to 64 characters; `fallback` when the reply has no version.
std::string version_text_of(const nlohmann::json& reply, const std::string& fallback);

}  // namespace update
