#include "common/system_error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace common {

std::string system_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r: returns either buf or a static text.
  const char* description = strerror_r(errnum, buf, sizeof buf);
  return fmt::format("{} (os error {})", description, errnum);
}

}  // namespace common
