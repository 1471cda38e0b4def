#pragma once
// Operating-system error texts as the system quotes them inside its messages.

#include <string>

namespace common {

// The OS description followed by the number, e.g. "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

}  // namespace common
