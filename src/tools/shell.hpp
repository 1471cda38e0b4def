#pragma once
#include "tools/outcome.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace corvane_client::tools::shell {

// "shell_execute": runs the command through `sh -c`; cancellable at its waits.
boost::asio::awaitable<Outcome> execute(std::string parameters_json);

}  // namespace corvane_client::tools::shell
