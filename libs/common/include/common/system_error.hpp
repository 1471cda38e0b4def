#pragma once
// Operating-system error texts as the system quotes them inside its messages. Safe from any
// thread, unlike strerror.

#include <string>

namespace common {

// The OS description alone, e.g. "No such file or directory".
std::string system_error_description(int errnum);

// The OS description followed by the number, e.g. "No such file or directory (os error 2)".
std::string system_error_text(int errnum);

}  // namespace common
