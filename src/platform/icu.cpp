#include "platform/icu.h"

#include <unicode/uvernum.h>

#include <memory>
#include <mutex>

#include "platform/shared_library.h"

// ICU's headers give every function a versioned name (u_charType_72): the
// name of the function as the library exports it.
#define BQ_ICU_NAME2(x) #x
#define BQ_ICU_NAME(x) BQ_ICU_NAME2(x)

namespace platform {

const IcuFunctions& icu() {
  static std::once_flag once;
  static std::unique_ptr<SharedLibrary> lib;
  static IcuFunctions fns{};
  std::call_once(once, [] {
    lib = std::make_unique<SharedLibrary>("libicuuc.so." BQ_ICU_NAME(U_ICU_VERSION_MAJOR_NUM));
    lib->get(fns.str_from_utf8, BQ_ICU_NAME(u_strFromUTF8));
    lib->get(fns.str_to_utf8, BQ_ICU_NAME(u_strToUTF8));
    lib->get(fns.str_to_upper, BQ_ICU_NAME(u_strToUpper));
    lib->get(fns.str_to_lower, BQ_ICU_NAME(u_strToLower));
    lib->get(fns.error_name, BQ_ICU_NAME(u_errorName));
    lib->get(fns.char_type, BQ_ICU_NAME(u_charType));
  });
  return fns;
}

}  // namespace platform
