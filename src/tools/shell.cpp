#include "tools/shell.hpp"

namespace corvane_client::tools::shell {

boost::asio::awaitable<Outcome> execute(std::string) {
  co_return std::unexpected(std::string("shell_execute is not built yet"));
}

}  // namespace corvane_client::tools::shell
