// The blocking pool seen from its callers: the answer comes back on the caller's strand, and the
// caller's runtime may end as soon as it is in.

#include "tools/blocking_pool.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

using namespace corvane_client;
namespace asio = boost::asio;

namespace {

// Awaits one blocking tool from `executor` on a fresh io_context, many times over, and ends each
// io_context right after run() returns, as a test program does. A copy of the caller's strand the
// pool thread dropped after that would outlive its io_context (AddressSanitizer reported it now
// and then as a use after free).
template <class MakeExecutor>
void await_on_short_lived_runtimes(MakeExecutor make_executor) {
  for (int round = 0; round < 10000; ++round) {
    std::string answer;
    bool on_the_callers_executor = false;
    {
      asio::io_context runtime;
      const auto executor = make_executor(runtime);
      asio::co_spawn(
          executor,
          [&]() -> asio::awaitable<void> {
            auto outcome = co_await tools::run_blocking([] { return tools::Outcome("done"); });
            on_the_callers_executor = executor.running_in_this_thread();
            answer = outcome.value_or("failed");
          },
          asio::detached);
      runtime.run();
    }
    ASSERT_EQ(answer, "done") << "round " << round;
    ASSERT_TRUE(on_the_callers_executor) << "round " << round;
  }
}

}  // namespace

TEST(BlockingPool, TheCallersRuntimeMayEndAsSoonAsTheAnswerIsIn) {
  await_on_short_lived_runtimes(
      [](asio::io_context& runtime) { return asio::make_strand(runtime.get_executor()); });
  await_on_short_lived_runtimes([](asio::io_context& runtime) {
    return asio::make_strand(asio::any_io_executor(runtime.get_executor()));
  });
  await_on_short_lived_runtimes([](asio::io_context& runtime) { return runtime.get_executor(); });
}
