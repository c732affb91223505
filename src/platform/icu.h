#pragma once
// ICU's Unicode functions, from its common library opened the first time one
// of them is needed. Only text beyond ASCII needs them (case mapping, word
// characters of the filter expressions); ICU's loading and start-up are not
// paid at every start of the program.

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace platform {

struct IcuFunctions {
  decltype(&::u_strFromUTF8) str_from_utf8;
  decltype(&::u_strToUTF8) str_to_utf8;
  decltype(&::u_strToUpper) str_to_upper;
  decltype(&::u_strToLower) str_to_lower;
  decltype(&::u_errorName) error_name;
  decltype(&::u_charType) char_type;
};

// Opens the ICU the program was built against, once, from any thread. Throws
// std::runtime_error naming the library or the function when it cannot.
const IcuFunctions& icu();

}  // namespace platform
