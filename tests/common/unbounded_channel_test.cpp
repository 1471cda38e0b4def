#include "common/unbounded_channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

namespace asio = boost::asio;
using common::UnboundedReceiver;
using common::UnboundedSender;

struct ChannelTest : testing::Test {
  // Receives in the background until the channel reports closed, noting each value.
  void receive_all(UnboundedReceiver<int>& receiver) {
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          while (auto value = co_await receiver.receive()) received.push_back(*value);
          closed_seen = true;
        },
        asio::detached);
  }
  void run_ready() {
    io.restart();
    io.poll();
  }

  asio::io_context io;
  std::vector<int> received;
  bool closed_seen = false;
};

TEST_F(ChannelTest, ValuesArriveInSendOrderFromEverySender) {
  auto [sender, receiver] = common::make_unbounded_channel<int>();
  UnboundedSender<int> copy = sender;
  receive_all(receiver);
  run_ready();
  for (int n = 0; n < 6; ++n) ASSERT_TRUE((n % 2 ? copy : sender).send(n));
  run_ready();
  for (int n = 6; n < 8; ++n) ASSERT_TRUE(sender.send(n));
  run_ready();
  EXPECT_EQ(received, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(closed_seen);
}

// Closing, by close() or by dropping the last sender, still delivers what was sent first,
// to a receiver that was parked as well as to one that comes later.
TEST_F(ChannelTest, CloseDeliversPendingValuesThenEnds) {
  struct Case {
    const char* name;
    bool receiver_parked_first;
    std::function<void(std::optional<UnboundedSender<int>>&, std::optional<UnboundedSender<int>>&)> close;
  };
  const std::vector<Case> cases = {
      {"last sender dropped, receiver parked", true,
       [](auto& a, auto& b) {
         a.reset();
         b.reset();
       }},
      {"last sender dropped, receiver later", false,
       [](auto& a, auto& b) {
         b.reset();
         a.reset();
       }},
      {"close() with a sender alive", true, [](auto& a, auto&) { a->close(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    closed_seen = false;
    auto [sender, receiver] = common::make_unbounded_channel<int>();
    std::optional<UnboundedSender<int>> first(std::move(sender));
    std::optional<UnboundedSender<int>> second(*first);
    if (c.receiver_parked_first) receive_all(receiver);
    run_ready();
    ASSERT_TRUE(first->send(1));
    ASSERT_TRUE(second->send(2));
    first.reset();
    EXPECT_FALSE(second->is_closed()) << "a sender is still alive";
    first.emplace(*second);

    c.close(first, second);
    if (!c.receiver_parked_first) receive_all(receiver);
    run_ready();
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_TRUE(closed_seen);
    if (second) { EXPECT_FALSE(second->send(3)); }
  }
}

TEST_F(ChannelTest, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = common::make_unbounded_channel<std::string>();
  ASSERT_TRUE(sender.send("kept until the receiver goes"));
  { auto gone = std::move(receiver); }
  EXPECT_TRUE(sender.is_closed());
  EXPECT_FALSE(sender.send("nobody will read this"));
}

// A receive cancelled while parked, or just after a send woke it but before it ran, throws
// operation_aborted and leaves the value for the next receive.
TEST_F(ChannelTest, CancelledReceiveLosesNoValue) {
  for (bool cancel_after_wake : {false, true}) {
    SCOPED_TRACE(cancel_after_wake ? "cancel after wake" : "cancel while parked");
    auto [sender, receiver] = common::make_unbounded_channel<int>();
    asio::cancellation_signal signal;
    std::optional<std::exception_ptr> error;
    asio::co_spawn(io, receiver.receive(),
                   asio::bind_cancellation_slot(
                       signal.slot(), [&](std::exception_ptr e, std::optional<int>) { error = e; }));
    run_ready();

    // On the executor, as a cancel from a sibling operation would come, so that it lands
    // between the wake and the receiver's resumption.
    asio::post(io, [&] {
      if (cancel_after_wake) sender.send(7);
      signal.emit(asio::cancellation_type::terminal);
      if (!cancel_after_wake) sender.send(7);
    });
    run_ready();

    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error) << "the cancelled receive returned a value";
    EXPECT_EQ(receiver.try_receive(), 7);
  }
}

// `a.receive() || b.receive()` with a value for each, queued before the race starts or sent
// while both wait: the branch that loses must not take its value with it.
TEST_F(ChannelTest, LosingBranchOfARaceLeavesItsValueQueued) {
  using namespace asio::experimental::awaitable_operators;
  for (bool sent_before_race : {true, false}) {
    SCOPED_TRACE(sent_before_race ? "queued before the race" : "sent while both wait");
    auto [data_sender, data] = common::make_unbounded_channel<int>();
    auto [done_sender, done] = common::make_unbounded_channel<int>();
    auto send_both = [&] {
      data_sender.send(1);
      done_sender.send(2);
    };
    std::optional<std::variant<std::optional<int>, std::optional<int>>> first;
    if (sent_before_race) send_both();
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { first = co_await (data.receive() || done.receive()); },
        asio::detached);
    run_ready();
    if (!sent_before_race) {
      send_both();
      run_ready();
    }
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->index(), 0u);
    EXPECT_EQ(std::get<0>(*first), 1);
    EXPECT_EQ(done.try_receive(), 2);
  }
}

asio::awaitable<void> done_at_once() { co_return; }

// Two waits that are both ready: one wins and the other is dropped after it completed. A
// dropped wait_ready() took nothing, so each value sent is still there to be taken.
TEST(UnboundedChannelTest, AWaitThatLosesARaceTakesNoValue) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  auto [sender, receiver] = common::make_unbounded_channel<int>();
  auto race = [&]() -> asio::awaitable<int> {
    int taken = 0;
    for (int round = 0; round < 100; ++round) {
      sender.send(round);
      auto first_of = done_at_once() || receiver.wait_ready();
      const auto winner = co_await std::move(first_of);
      if (winner.index() == 1) { EXPECT_TRUE(std::get<1>(winner)); }
      if (auto value = receiver.try_receive()) {
        EXPECT_EQ(*value, round);
        ++taken;
      }
    }
    co_return taken;
  };
  auto taken = asio::co_spawn(io, race(), asio::use_future);
  io.run();
  EXPECT_EQ(taken.get(), 100);
}

TEST(UnboundedChannelTest, WaitReadyIsFalseOnceClosedAndDrained) {
  asio::io_context io;
  auto [sender, receiver] = common::make_unbounded_channel<int>();
  sender.send(1);
  sender.close();
  auto waits = [&]() -> asio::awaitable<std::pair<bool, bool>> {
    const bool before = co_await receiver.wait_ready();
    receiver.try_receive();
    const bool after = co_await receiver.wait_ready();
    co_return std::pair{before, after};
  };
  auto result = asio::co_spawn(io, waits(), asio::use_future);
  io.run();
  EXPECT_EQ(result.get(), std::pair(true, false));
}

}  // namespace
