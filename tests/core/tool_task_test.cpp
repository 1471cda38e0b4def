// The tool task on its own: its one response on the session's queue, the in-flight removal after
// the send, aborts before the first run, while a glob walks and while the queue is full, and
// tools that throw.

#include "grpc/tool_task.hpp"
#include "../tools/test_support.hpp"
#include "grpc/response_queue.hpp"
#include "tools/blocking_pool.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/inotify.h>

#include <cstdint>
#include <filesystem>
#include <thread>

using namespace corvane_client;
using corvane_client::grpc::InFlight;
using corvane_client::grpc::RESPONSE_QUEUE_CAPACITY;
using corvane_client::grpc::ResponseQueue;
using corvane_client::grpc::spawn_tool_task;
using corvane_client::grpc::ToolTask;
using corvane_client::grpc::proto::ToolResponse;
namespace fs = std::filesystem;

namespace {

std::vector<ToolResponse> take_all(ResponseQueue& queue) {
  std::vector<ToolResponse> taken;
  while (queue.try_receive(
      [&](boost::system::error_code, ToolResponse response) { taken.push_back(std::move(response)); })) {}
  return taken;
}

// What the session does: start the task and enter it under its id while holding the lock.
void start(ToolTask task) {
  auto& in_flight = *task.in_flight;
  const auto id = task.request_id;
  std::lock_guard lock(in_flight.mutex);
  in_flight.tasks.insert_or_assign(id, spawn_tool_task(std::move(task)));
}

// What a "__cancel__" does: take the entry out and abort its task.
void cancel(InFlight& in_flight, const std::string& id) {
  std::lock_guard lock(in_flight.mutex);
  in_flight.tasks.at(id).abort();
  in_flight.tasks.erase(id);
}

bool has_entry(InFlight& in_flight, const std::string& id) {
  std::lock_guard lock(in_flight.mutex);
  return in_flight.tasks.contains(id);
}

// Reports each opening of the directories it watches.
class OpenWatch {
 public:
  OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  bool add(const fs::path& directory) { return ::inotify_add_watch(fd_, directory.c_str(), IN_OPEN) >= 0; }
  void wait_for_one() const {
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, -1);
  }
  // The openings reported so far; a queue that overflowed counts as more than any bound.
  std::size_t count() const {
    std::size_t opens = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t size; (size = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < size;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_Q_OVERFLOW) return SIZE_MAX;
        opens += (event->mask & IN_OPEN) != 0;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
};

}  // namespace

TEST(ToolTask, ACancelBeforeTheFirstRunStopsTheTaskBeforeItDoesAnything) {
  const auto file = fs::temp_directory_path() / ("corvane-task-" + std::to_string(::getpid()));
  for (const bool cancelled : {true, false}) {
    fs::remove(file);
    boost::asio::io_context runtime;  // not running yet: the task cannot have started
    auto queue = std::make_shared<ResponseQueue>(runtime.get_executor(), RESPONSE_QUEUE_CAPACITY);
    auto in_flight = std::make_shared<InFlight>();
    const auto params = nlohmann::json{{"file_path", file.string()}, {"content", "x"}}.dump();
    start({runtime.get_executor(), "file_write", params, "w", queue, in_flight});
    if (cancelled) cancel(*in_flight, "w");
    runtime.run();

    EXPECT_EQ(fs::exists(file), !cancelled) << "cancelled: " << cancelled;
    const auto sent = take_all(*queue);
    ASSERT_EQ(sent.size(), cancelled ? 0u : 1u) << "cancelled: " << cancelled;
    if (!cancelled) { EXPECT_TRUE(sent[0].success()) << sent[0].error(); }
    EXPECT_FALSE(has_entry(*in_flight, "w"));
  }
  fs::remove(file);
}

TEST(ToolTask, ACancelStopsAGlobWhileItWalksAndNothingIsSent) {
  tools::testing::ScratchDirectory dir;
  // 2^45 routes, too many links in most: left alone the walk lists its levels some 30,000 times.
  tools::testing::lay_link_stack(dir.path(), 45);
  OpenWatch listings;
  for (int level = 0; level <= 45; ++level) ASSERT_TRUE(listings.add(dir.path() / std::to_string(level)));
  boost::asio::io_context runtime;
  auto queue = std::make_shared<ResponseQueue>(runtime.get_executor(), RESPONSE_QUEUE_CAPACITY);
  auto in_flight = std::make_shared<InFlight>();
  const auto params = nlohmann::json{{"pattern", "**/nothing"}, {"path", dir / "0"}}.dump();
  start({runtime.get_executor(), "glob", params, "g", queue, in_flight});
  {
    std::jthread running([&] { runtime.run(); });  // returns once the task has ended
    listings.wait_for_one();
    cancel(*in_flight, "g");
  }
  EXPECT_TRUE(take_all(*queue).empty());
  EXPECT_LT(listings.count(), 3000u);
}

TEST(ToolTask, AFullQueueHoldsTheEntryUntilThereIsRoomOrACancel) {
  for (const bool cancelled : {true, false}) {
    // Driven by poll(): each call returns once the task can go no further, so every check below
    // sees it parked, not merely not yet run.
    boost::asio::io_context runtime;
    auto queue = std::make_shared<ResponseQueue>(runtime.get_executor(), RESPONSE_QUEUE_CAPACITY);
    for (std::size_t i = 0; i < RESPONSE_QUEUE_CAPACITY; ++i) {
      ToolResponse waiting;
      waiting.set_request_id("waiting");
      ASSERT_TRUE(queue->try_send(boost::system::error_code{}, std::move(waiting)));
    }
    auto in_flight = std::make_shared<InFlight>();
    start({runtime.get_executor(), "no_such_tool", "", "t", queue, in_flight});
    runtime.poll();
    EXPECT_TRUE(has_entry(*in_flight, "t")) << "cancelled: " << cancelled;

    if (cancelled) {
      cancel(*in_flight, "t");
    } else {
      ASSERT_TRUE(queue->try_receive([](auto, auto) {}));
    }
    runtime.poll();
    EXPECT_FALSE(has_entry(*in_flight, "t")) << "cancelled: " << cancelled;
    EXPECT_TRUE(runtime.stopped()) << "the task has ended";
    const auto sent = take_all(*queue);
    // Either the 32 that waited, or the 31 left of them and then the task's answer.
    ASSERT_EQ(sent.size(), RESPONSE_QUEUE_CAPACITY) << "cancelled: " << cancelled;
    const auto& last = sent.back();
    if (cancelled) {
      EXPECT_EQ(last.request_id(), "waiting");
    } else {
      EXPECT_EQ(last.request_id(), "t");
      EXPECT_FALSE(last.success());
      EXPECT_EQ(last.error(), "Unknown tool: no_such_tool");
    }
  }
}

TEST(ToolTask, AToolThatThrowsIsAnsweredWithAnInternalErrorAndALogLine) {
  using tools::Outcome;
  using Route = decltype(ToolTask::route);
  const std::pair<Route, std::string> cases[] = {
      {[](std::string, std::string) -> boost::asio::awaitable<Outcome> {
         throw std::runtime_error("thrown in the task");
         co_return Outcome{};
       },
       "thrown in the task"},
      // On the blocking pool, where it ended the client.
      {[](std::string, std::string) -> boost::asio::awaitable<Outcome> {
         std::function<Outcome()> tool = []() -> Outcome { throw std::length_error("thrown on the pool"); };
         co_return co_await tools::run_blocking(std::move(tool));
       },
       "thrown on the pool"},
  };
  for (const auto& [route, what] : cases) {
    boost::asio::io_context runtime;
    auto queue = std::make_shared<ResponseQueue>(runtime.get_executor(), RESPONSE_QUEUE_CAPACITY);
    auto in_flight = std::make_shared<InFlight>();
    testing::internal::CaptureStdout();
    start({runtime.get_executor(), "some_tool", "", "t", queue, in_flight, route});
    runtime.run();
    const auto log = testing::internal::GetCapturedStdout();

    const auto sent = take_all(*queue);
    ASSERT_EQ(sent.size(), 1u) << what;
    EXPECT_FALSE(sent[0].success());
    EXPECT_EQ(sent[0].error(), "Internal error: " + what);
    EXPECT_FALSE(has_entry(*in_flight, "t"));
    EXPECT_NE(log.find("Tool failed with an exception"), std::string::npos) << log;
    EXPECT_NE(log.find(what), std::string::npos) << log;
  }
}
