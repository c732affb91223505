/*
 * Turns the update service's JSON reply into a decision and into the texts the program uses. Each
 * reader accepts any JSON value and answers a missing or wrongly typed member with an empty text,
 * a fallback or "up to date", so callers need not check the reply's shape first.
 */
#include "update/check.h"

#include "platform/text.h"

namespace update {
namespace {

std::string string_member(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return {};
  const auto it = reply.find(key);
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Only emptiness counts for a text, so "false" and "0" are both true.
bool truthy(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return false;
    case nlohmann::json::value_t::boolean:
      return v.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return v.get<long long>() != 0;
    case nlohmann::json::value_t::number_unsigned:
      return v.get<unsigned long long>() != 0;
    case nlohmann::json::value_t::number_float:
      return v.get<double>() != 0.0;
    case nlohmann::json::value_t::string:
      return !v.get_ref<const std::string&>().empty();
    default:
      return !v.empty();  // arrays, objects, binary
  }
}

CheckOutcome decide(const QueryResult& r) {
  // Tested before the 200 check, so a 404 whose body offers an update is failed, while a 204 with
  // an object body is up_to_date.
  if (!r.reply || !r.reply->is_object() || r.status >= 400) return CheckOutcome::failed;
  if (r.status != 200) return CheckOutcome::up_to_date;
  const auto it = r.reply->find(kOfferedKey);
  return it != r.reply->end() && truthy(*it) ? CheckOutcome::offered : CheckOutcome::up_to_date;
}

std::string download_url_of(const nlohmann::json& reply) { return std::string(platform::trim_blanks(string_member(reply, kUrlKey))); }

std::string digest_of(const nlohmann::json& reply) { return string_member(reply, kDigestKey); }

std::string version_text_of(const nlohmann::json& reply, const std::string& fallback) {
  if (!reply.is_object()) return fallback;
  const auto it = reply.find(kVersionKey);
  if (it == reply.end()) return fallback;
  std::string text;
  try {
    // The replace handler swaps invalid UTF-8 for a substitute character where dump would
    // otherwise throw. A number 7 gives "7", and a null member gives "null", not the fallback.
    text = it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (...) {
    return fallback;
  }
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size() && chars < 64;) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the UTF-8 sequence (0xC3 gives 2, 0xE2 gives 3), so the
    // cut at 64 never splits a character. A stray byte counts as one character.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = text.size() - i;
    if (len == 1 && (b < 0x20 || b == 0x7f))
      out += ' ';
    else
      out.append(text, i, len);
    i += len;
    ++chars;
  }
  return out;
}

}  // namespace update
