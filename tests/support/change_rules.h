#pragma once
// Change rules the tests set up often.

#include <string>
#include <utility>

#include "changes/change_rule.h"

namespace testing_support {

// Replace every `old_text` in a name with `new_text`.
inline changes::ChangeRule replace_text(std::string old_text, std::string new_text) {
  changes::ChangeRule r;
  r.type = "Replace";
  r.mode = "text";
  r.old_text = std::move(old_text);
  r.new_text = std::move(new_text);
  return r;
}

}  // namespace testing_support
