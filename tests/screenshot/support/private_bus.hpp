#pragma once
#include <memory>
#include <string>

#include "piped_process.hpp"
#include "scratch_directory.hpp"

namespace screenshot_test {

// A D-Bus session bus of our own on a socket in a temporary directory; it starts no services.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  corvane_test::ScratchDirectory scratch_{"screenshot-bus-"};
  std::string directory_ = scratch_.path().string();
  std::unique_ptr<corvane_test::PipedProcess> daemon_;
  std::string address_;
};

}  // namespace screenshot_test
