#include "browser_tools/utils/number_text.hpp"

#include <charconv>

namespace browser_tools::utils {

std::string plain_number(double value) {
  char buffer[400];  // room for the longest fixed form of a double
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
  return std::string(buffer, end);
}

}  // namespace browser_tools::utils
