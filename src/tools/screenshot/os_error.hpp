#pragma once
// How the capture back ends quote an operating-system error: its description and its number.

#include "common/system_error.hpp"

#include <fmt/format.h>

#include <string>

namespace corvane_client::tools::screenshot {

inline std::string os_error(int code) {
  return fmt::format("{} ({})", common::system_error_description(code), code);
}

}  // namespace corvane_client::tools::screenshot
