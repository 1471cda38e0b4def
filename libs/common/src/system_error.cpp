#include "common/system_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace common {

std::string system_error_description(int errnum) {
  char buf[256];
  // GNU strerror_r: returns either buf or a static text.
  return strerror_r(errnum, buf, sizeof buf);
}

std::string system_error_text(int errnum) {
  return fmt::format("{} (os error {})", system_error_description(errnum), errnum);
}

}  // namespace common
