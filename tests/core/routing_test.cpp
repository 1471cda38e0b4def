/*
 * Tests how dispatch() leads a tool name to a local tool, to the browser manager or to an error,
 * and how capabilities() follows Chrome detection. Each call runs as a coroutine on an io_context
 * of its own, driven by the test's thread. The browser tests depend on the global BROWSER, which a
 * BrowserManagerScope controls for one test. In the fixture the order matters: PATH and the
 * working directory point into a scratch directory first, then stub programs are installed, and
 * detect() comes last.
 */
#include "tools/routing.hpp"
#include "browser_manager_scope.hpp"
#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"
#include "scratch_directory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;
using namespace corvane_client::tools;
using corvane_client::tools::testing::BrowserManagerScope;

namespace {

// Runs one tool call to its end on the calling thread. run() returns once the coroutine has
// finished, so get() finds the result ready; called before run() it would block forever, as
// nothing else drives the context.
Outcome run_dispatch(std::string tool, std::string params) {
  boost::asio::io_context context;
  auto result =
      boost::asio::co_spawn(context, dispatch(std::move(tool), std::move(params)), boost::asio::use_future);
  context.run();
  return result.get();
}

// A scratch directory used as search path and working directory, restored afterwards.
class ChromeSearch : public ::testing::Test {
 protected:
  ChromeSearch() {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "cwd");
    path_.set("PATH", (root_ / "bin").string());
    working_directory_.emplace(root_ / "cwd");
  }
  // Detects Chrome in the scratch directory, as start-up does, for this test alone.
  void detect() {
    browser_.emplace(std::make_unique<browser::BrowserManager>(browser::BrowserManager::create()));
  }
  // The permissions decide whether the stub counts as a program: owner_read leaves a file that
  // exists but cannot be executed.
  void install(const std::string& name, fs::perms perms = fs::perms::owner_all) {
    std::ofstream(root_ / "bin" / name) << "#!/bin/sh\n";
    fs::permissions(root_ / "bin" / name, perms);
  }
  // Members go in reverse order: the browser manager first, then the working directory and PATH,
  // and the scratch directory last, when nothing points into it any more. root_ refers into
  // scratch_ and must stay below it.
  const corvane_test::ScratchDirectory scratch_{"corvane-chrome-"};
  const fs::path& root_ = scratch_.path();
  corvane_test::ScopedEnv path_;
  std::optional<corvane_test::ScopedWorkingDirectory> working_directory_;
  std::optional<BrowserManagerScope> browser_;
};

}  // namespace

TEST(Routing, NamesOutsideBothTablesAreUnknown) {
  // Names match exactly and with case, so GLOB is not glob and shell does not stand for
  // shell_execute.
  for (const std::string name : {"GLOB", "List_pages", "", "__init__", "shell"})
    EXPECT_EQ(run_dispatch(name, "{}"), std::unexpected("Unknown tool: " + name));
}

TEST(Routing, LocalToolNamesReachTheirTools) {
  for (const std::string name :
       {"shell_execute", "ripgrep", "glob", "file_read", "file_write", "file_edit"}) {
    // "nope" is not JSON, so a tool that is reached fails on its parameters, while a name that is
    // not routed would give "Unknown tool". The error prefix proves the routing without running a
    // command or touching a file.
    const auto outcome = run_dispatch(name, "nope");
    ASSERT_FALSE(outcome) << name;
    EXPECT_TRUE(outcome.error().starts_with("Invalid params: ")) << name << ": " << outcome.error();
  }
  // The screenshot tool reads no parameters: garbage does not stop it.
  const auto shot = run_dispatch("screenshot", "nope");
  // A capture may work or fail depending on the machine, so only a parameter error is ruled out.
  // The message after the check is evaluated only on failure, when there is an error to read.
  EXPECT_FALSE(!shot && shot.error().starts_with("Invalid params")) << shot.error();
}

TEST(Routing, BrowserToolsGoToTheBrowserManager) {
  const BrowserManagerScope none;
  EXPECT_EQ(run_dispatch("list_pages", "{}"),
            std::unexpected(std::string("Browser manager not initialized")));
  EXPECT_EQ(capabilities(), std::vector<std::string>{"core"});
}

TEST_F(ChromeSearch, NoChromeMeansNoBrowserCapabilityAndAFixedError) {
  detect();
  EXPECT_FALSE(BROWSER->chrome_path());
  EXPECT_EQ(capabilities(), std::vector<std::string>{"core"});
  for (const auto name : BROWSER_TOOLS)
    EXPECT_EQ(run_dispatch(std::string(name), "{}"),
              std::unexpected(std::string("Chrome not detected on this client")));
}

TEST_F(ChromeSearch, CandidatesAreTriedInOrder) {
  // chromium is installed first and still has to lose to google-chrome-stable, so the search order
  // decides, not the order of creation.
  install("chromium");
  install("google-chrome-stable");
  install("google-chrome", fs::perms::owner_read);  // not executable: skipped
  detect();
  ASSERT_TRUE(BROWSER->chrome_path());
  EXPECT_EQ(*BROWSER->chrome_path(), root_ / "bin" / "google-chrome-stable");
  EXPECT_EQ(capabilities(), (std::vector<std::string>{"core", "browser"}));
}

// A program planted in the start directory never runs in place of the installed browser.
TEST_F(ChromeSearch, AnEntryInTheWorkingDirectoryIsNotTaken) {
  // The relative path lands in the fixture's cwd directory while bin stays empty, so a hit could
  // only come from the working directory.
  fs::create_directory("chromium");
  detect();
  EXPECT_FALSE(BROWSER->chrome_path());
  EXPECT_EQ(capabilities(), std::vector<std::string>{"core"});
}
