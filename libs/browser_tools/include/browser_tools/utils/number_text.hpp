#pragma once
// Floating-point numbers as the result texts show them.

#include <string>

namespace browser_tools::utils {

// The shortest decimal that reads back as the same value, never in exponent form and without
// a fraction when whole: 100, 200.5.
std::string plain_number(double value);

}  // namespace browser_tools::utils
