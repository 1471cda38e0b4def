#pragma once
// Puts a browser manager, or none, in the process-wide slot for one test and the earlier one
// back afterwards, so that no test sees what another left there.

#include "tools/browser.hpp"

#include <memory>
#include <utility>

namespace corvane_client::tools::testing {

class BrowserManagerScope {
 public:
  explicit BrowserManagerScope(std::unique_ptr<browser::BrowserManager> manager = nullptr)
      : previous_(std::exchange(BROWSER, std::move(manager))) {}
  ~BrowserManagerScope() { BROWSER = std::move(previous_); }
  BrowserManagerScope(const BrowserManagerScope&) = delete;
  BrowserManagerScope& operator=(const BrowserManagerScope&) = delete;

 private:
  std::unique_ptr<browser::BrowserManager> previous_;
};

}  // namespace corvane_client::tools::testing
