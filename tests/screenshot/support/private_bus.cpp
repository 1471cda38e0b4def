/*
 * Runs a dbus-daemon whose configuration and socket live in a scratch directory, and takes its
 * address from the first line it prints.
 */
#include "support/private_bus.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace screenshot_test {

PrivateBus::PrivateBus() {
  const std::string config = directory_ + "/session.conf";
  std::ofstream(config)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig><type>session</type><listen>unix:dir="
      << directory_
      << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  // With --nofork the child is the daemon itself, so dropping daemon_ ends the bus.
  daemon_ = std::make_unique<corvane_test::PipedProcess>(
      std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config},
      corvane_test::PipedProcess::Options{{}, "/dev/null"});
  // Blocks until the address is printed, so the bus can be used once the constructor returns.
  address_ = daemon_->read_line();
}

PrivateBus::~PrivateBus() = default;  // the daemon ends before its directory goes

}  // namespace screenshot_test
