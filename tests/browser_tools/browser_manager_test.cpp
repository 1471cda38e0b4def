// The browser manager: Chrome detection, and the one dispatcher built on first use with a real
// Chrome started through a test wrapper that counts its launches.
#include "tools/browser.hpp"

#include "async_loop.hpp"
#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"
#include "scratch_directory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <unistd.h>

namespace {

using corvane_test::run_async;

namespace fs = std::filesystem;
using corvane_client::tools::browser::BrowserManager;
using namespace boost::asio::experimental::awaitable_operators;

// A scratch directory whose bin/ is the whole search path and whose work/ is the working
// directory while the test runs.
class ScratchEnvironment {
 public:
  ScratchEnvironment() {
    fs::create_directories(bin());
    fs::create_directories(work());
    set_path(bin().string());
    working_directory_.emplace(work());
  }
  void set_path(const std::string& path) { path_.set("PATH", path); }
  fs::path bin() const { return root_ / "bin"; }
  fs::path work() const { return root_ / "work"; }
  fs::path file(std::string_view name) const { return root_ / name; }

  void script(std::string_view name, std::string_view body, bool executable = true) const {
    script(name, body, executable, bin());
  }
  void script(std::string_view name, std::string_view body, bool executable, const fs::path& dir) const {
    const auto path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
  }

 private:
  const corvane_test::ScratchDirectory scratch_{"manager-"};
  const fs::path& root_ = scratch_.path();
  corvane_test::ScopedEnv path_;
  std::optional<corvane_test::ScopedWorkingDirectory> working_directory_;
};

using corvane_test::read_file;

struct DetectionCase {
  std::string label;
  std::vector<std::string> on_path;
  std::vector<std::string> in_working_dir;  // executables planted there
  std::optional<std::string> found;         // relative to bin/, or as found in the working directory
  std::string path_tail = {};               // appended to PATH after bin/
};

TEST(BrowserManagerTest, DetectionTakesTheFirstNameOnThePathAndNothingFromTheWorkingDirectory) {
  const DetectionCase cases[] = {
      {"nothing anywhere", {}, {}, std::nullopt},
      {"the earlier name wins", {"chromium", "google-chrome-stable"}, {}, "bin/google-chrome-stable"},
      {"the working directory is not searched", {}, {"chrome", "chromium"}, std::nullopt},
      {"a later name on the path wins over an earlier one planted in the working directory",
       {"chromium"},
       {"google-chrome"},
       "bin/chromium"},
      {"an empty PATH entry names the working directory",
       {"chromium"},
       {"google-chrome"},
       "./google-chrome",
       ":"},
      {"so does a dot", {}, {"chrome"}, "./chrome", ":."},
  };
  for (const auto& c : cases) {
    ScratchEnvironment env;
    env.set_path(env.bin().string() + c.path_tail);
    for (const auto& name : c.on_path) env.script(name, "exit 0");
    for (const auto& name : c.in_working_dir) env.script(name, "exit 0", true, env.work());
    const auto manager = BrowserManager::create();
    std::optional<std::string> expected = c.found;
    if (expected && expected->starts_with("bin/")) expected = (env.bin() / expected->substr(4)).string();
    EXPECT_EQ(manager.chrome_path() ? std::optional(manager.chrome_path()->string()) : std::nullopt, expected)
        << c.label;
  }
}

TEST(BrowserManagerTest, NonExecutableFilesOnThePathAreNotChrome) {
  ScratchEnvironment env;
  env.script("chrome", "exit 0", false);
  EXPECT_FALSE(BrowserManager::create().chrome_path());
}

TEST(BrowserManagerTest, WithoutChromeEveryCallFailsAndNothingIsStarted) {
  ScratchEnvironment env;
  const auto manager = BrowserManager::create();
  for (int call = 0; call < 2; ++call) {
    auto dispatcher = run_async(manager.dispatcher());
    ASSERT_FALSE(dispatcher);
    EXPECT_EQ(dispatcher.error(), "Chrome not detected on this client");
  }
}

// The wrapper logs each start; the first start fails, later ones run the real Chrome. The first
// start is marked before it is logged: a test that acts on the log (and kills that start) must
// find the next start running the real Chrome.
void install_chrome_wrapper(const ScratchEnvironment& env, std::string_view first_start) {
  env.script("chromium",
             fmt::format(R"(PATH=/usr/bin:/bin; export PATH
first=; if [ ! -e '{1}' ]; then touch '{1}'; first=1; fi
echo $$ >> '{0}'
if [ -n "$first" ]; then {2}; fi
exec /usr/lib/chromium/chromium --no-sandbox "$@")",
                         env.file("starts").string(), env.file("started-once").string(), first_start));
}

std::vector<pid_t> starts(const ScratchEnvironment& env) {
  std::vector<pid_t> pids;
  std::istringstream lines(read_file(env.file("starts")));
  for (pid_t pid; lines >> pid;) pids.push_back(pid);
  return pids;
}

TEST(BrowserManagerTest, AFailedLaunchIsNotRememberedAndConcurrentCallsBuildOnce) {
  ScratchEnvironment env;
  install_chrome_wrapper(env, "exit 3");
  const auto manager = BrowserManager::create();

  auto failed = run_async(manager.dispatcher());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Failed to launch Chrome: Browser launch failed: Chrome closed without providing "
            "DevTools URL");

  const auto [first, second] = run_async(
      [&]() -> boost::asio::awaitable<
                std::pair<const browser_tools::BrowserDispatcher*, const browser_tools::BrowserDispatcher*>> {
        auto [a, b] = co_await (manager.dispatcher() && manager.dispatcher());
        co_return std::pair{a.value_or(nullptr), b.value_or(nullptr)};
      }());
  const auto pids = starts(env);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(pids.size(), 2u);  // the failed start and one Chrome

  // The build discovered Chrome's tab, and later calls hand out the same dispatcher.
  run_async([&]() -> boost::asio::awaitable<void> {
    auto again = co_await manager.dispatcher();
    EXPECT_EQ(again.value_or(nullptr), first);
    {
      auto context = co_await first->context->lock();
      EXPECT_EQ(context->pages.size(), 1u);
      EXPECT_TRUE(context->selected_page());
    }
    auto listed = co_await first->dispatch("list_extensions", "");
    EXPECT_EQ(listed.value_or(nullptr), nlohmann::json::parse(R"({"text":"No extensions installed."})"));
  }());
  EXPECT_EQ(starts(env).size(), 2u);
  manager.end_chrome();
}

TEST(BrowserManagerTest, AnAbortedBuildLeavesNothingBehind) {
  ScratchEnvironment env;
  install_chrome_wrapper(env, "exec sleep 600");  // never reports a DevTools URL
  const auto manager = BrowserManager::create();

  auto strand = boost::asio::make_strand(corvane_test::shared_loop().context());
  boost::asio::cancellation_signal abort;
  std::promise<bool> aborted;  // ended without a dispatcher, by exception or error value
  boost::asio::co_spawn(
      strand, manager.dispatcher(),
      boost::asio::bind_cancellation_slot(abort.slot(), [&](std::exception_ptr error, auto dispatcher) {
        aborted.set_value(error || !dispatcher);
      }));
  // Abort once the build is waiting for Chrome's DevTools URL.
  while (starts(env).empty()) ::usleep(10'000);
  boost::asio::post(strand, [&] { abort.emit(boost::asio::cancellation_type::terminal); });
  EXPECT_TRUE(aborted.get_future().get());

  auto built = run_async(manager.dispatcher());
  const auto pids = starts(env);
  EXPECT_TRUE(built);
  EXPECT_EQ(pids.size(), 2u);
  manager.end_chrome();
}

}  // namespace
