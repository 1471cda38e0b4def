/*
 * Checks the lighthouse_audit tool quickly by letting a small shell script answer in place of the
 * real program. The fixture puts a scratch bin directory in front of PATH; a test writes the
 * script with stand_in, calls the tool through the harness, then compares the answer with what is
 * expected, and in places the recorded arguments too. The last two tests look at the search for
 * the program and at what becomes of the process after a cancel.
 */
#include "browser_harness.hpp"
#include "process_state.hpp"
#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"
#include "scratch_directory.hpp"
#include "test_pages.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace browser_tools_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using corvane_test::read_file;

// Puts a stand-in `lighthouse` first on the search path; it records its arguments one per
// line and then runs the given shell body.
class LighthouseToolTest : public ::testing::Test {
 protected:
  LighthouseToolTest() {
    fs::create_directories(bin_);
    env_.set("PATH", bin_.string() + ":" + corvane_test::ScopedEnv::current("PATH").value_or(""));
  }

  void stand_in(const std::string& body) {
    const fs::path script = bin_ / "lighthouse";
    // The unnamed stream is closed at the end of this statement, so the script is complete before
    // anything runs it. printf repeats its format for each argument, so an argument with a space
    // in it still takes one line.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args_file().string() << "'\n"
                          << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }
  fs::path args_file() const { return dir_ / "args"; }

  // Declaration order matters here: dir_ refers into scratch_ and bin_ is built from dir_, so each
  // must be initialised after the one before.
  const corvane_test::ScratchDirectory scratch_{"lighthouse-test-"};
  const fs::path& dir_ = scratch_.path();
  fs::path bin_ = dir_ / "bin";
  corvane_test::ScopedEnv env_;
  HttpServer server{test_pages()};
  BrowserHarness browser;
};

TEST_F(LighthouseToolTest, CommandLine) {
  stand_in("echo '{}'");
  EXPECT_EQ(browser.text("lighthouse_audit",
                         R"({"url": "http://example.test/a b", "categories": ["seo", "best-practices"]})"),
            "Lighthouse Results:\n");
  EXPECT_EQ(read_file(args_file()),
            "http://example.test/a b\n--output=json\n--quiet\n--chrome-flags=--headless\n"
            "--only-categories=seo,best-practices\n");

  // Without a URL: the selected page's recorded URL, even after it went elsewhere.
  browser.text("lighthouse_audit");
  const std::string first_url = read_file(args_file());
  browser.navigate(server.url("/quiet.html"));
  browser.text("lighthouse_audit", R"({"categories": []})");
  // An empty category list gives the same command line as none at all, without --only-categories.
  EXPECT_EQ(read_file(args_file()), first_url);
  EXPECT_TRUE(first_url.ends_with("\n--output=json\n--quiet\n--chrome-flags=--headless\n"));
  EXPECT_EQ(first_url.find(server.url("/")), std::string::npos);

  // Without a URL or a selected page: the default address.
  browser.deselect_page();
  browser.text("lighthouse_audit");
  EXPECT_EQ(read_file(args_file()), "http://localhost\n--output=json\n--quiet\n--chrome-flags=--headless\n");
}

TEST_F(LighthouseToolTest, ReportsAndFailures) {
  // Percentages are rounded with ties to even: 0.125 is 12.5 and gives 12%, 0.875 is 87.5 and
  // gives 88%. A score that is null, absent or not inside an object counts as 0%, and the lines
  // come sorted by category name. A byte that is not UTF-8 becomes U+FFFD, and a failed run is
  // answered with its standard error only, which is empty for the killed script.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"(echo '{"categories": {"seo": {"score": 0.875}, "accessibility": {"score": 0.5},
                  "best-practices": {"score": null}, "performance": {"title": "P"},
                  "pwa": 3, "a-tie": {"score": 0.125}, "full": {"score": 1}}}')",
       "Lighthouse Results:\n  a-tie: 12%\n  accessibility: 50%\n  best-practices: 0%\n"
       "  full: 100%\n  performance: 0%\n  pwa: 0%\n  seo: 88%\n"},
      {R"(echo '{"categories": [1, 2]}')", "Lighthouse Results:\n"},
      {R"(echo '[{"categories": {}}]')", "Lighthouse Results:\n"},
      {"printf 'not json \\377\\n'", "not json \xEF\xBF\xBD\n"},
      {"printf 'broken \\377 output\\n' >&2; echo '{}'; exit 3",
       "Lighthouse failed: broken \xEF\xBF\xBD output\n"},
      {"echo ignored; kill -9 $$", "Lighthouse failed: "},
  };
  for (const auto& [body, answer] : cases) {
    stand_in(body);
    EXPECT_EQ(browser.text("lighthouse_audit", R"({"url": "http://127.0.0.1:9/"})"), answer) << body;
  }
}

TEST_F(LighthouseToolTest, OnlyTheSearchPathIsSearched) {
  const auto work = dir_ / "work";
  fs::create_directories(work);
  const auto ran = dir_ / "planted-ran";
  // Uses shell built-ins only, because the PATH values set below lead to no system programs.
  std::ofstream(work / "lighthouse") << "#!/bin/sh\n: > '" << ran.string() << "'\necho '{}'\n";
  fs::permissions(work / "lighthouse", fs::perms::owner_all);
  const corvane_test::ScopedWorkingDirectory here(work);
  struct Case {
    std::string path;
    std::string answer;
  };
  for (const auto& [path, answer] : std::vector<Case>{
           {bin_.string(), "Failed to run lighthouse: No such file or directory (os error 2)"},
           // PATH itself names the working directory: an empty entry, or a dot.
           {bin_.string() + ":", "Lighthouse Results:\n"},
           {".:" + bin_.string(), "Lighthouse Results:\n"},
       }) {
    fs::remove(ran);
    env_.set("PATH", path);
    EXPECT_EQ(browser.text("lighthouse_audit", R"({"url": "http://127.0.0.1:9/"})"), answer) << path;
    EXPECT_EQ(fs::exists(ran), answer.starts_with("Lighthouse Results")) << path;
  }
}

// A cancelled audit lets `lighthouse` run on; once it ends it is reaped, not left a zombie.
TEST_F(LighthouseToolTest, ACancelledAuditIsReapedWhenTheProgramEnds) {
  const auto pid_file = dir_ / "pid";
  const auto release = dir_ / "release";
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  // The pid is written under another name and moved into place, so the file is complete as soon as
  // it exists. Reading the fifo then holds the script until a writer opens it.
  stand_in(fmt::format("echo $$ > '{0}.new'; mv '{0}.new' '{0}'; cat '{1}' > /dev/null; echo '{{}}'",
                       pid_file.string(), release.string()));

  boost::asio::io_context io;
  auto strand = boost::asio::make_strand(io);
  boost::asio::cancellation_signal cancel;
  std::promise<void> ended;
  boost::asio::co_spawn(
      strand, browser.dispatcher().dispatch("lighthouse_audit", R"({"url": "http://127.0.0.1:9/"})"),
      boost::asio::bind_cancellation_slot(cancel.slot(),
                                          [&](std::exception_ptr, auto) { ended.set_value(); }));
  std::thread runner([&] { io.run(); });
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file); }));
  // A cancellation signal is not thread-safe, so it is emitted on the strand the call runs on.
  boost::asio::post(strand, [&] { cancel.emit(boost::asio::cancellation_type::terminal); });
  const bool call_ended = ended.get_future().wait_for(60s) == std::future_status::ready;
  const pid_t pid = std::stoi(read_file(pid_file));
  const auto after_cancel = corvane_test::process_state(pid);
  ::close(::open(release.c_str(), O_WRONLY));  // lets the stand-in go on to its end
  runner.join();
  ASSERT_TRUE(call_ended) << "the cancelled call went on";
  // A process that is gone counts as 'Z' too, so this holds only if the program was still alive
  // after the cancel.
  EXPECT_NE(after_cancel.value_or('Z'), 'Z') << "the cancel must not stop it";
  EXPECT_TRUE(corvane_test::process_ends(pid))
      << "left as " << corvane_test::process_state(pid).value_or('?');
}

}  // namespace
}  // namespace browser_tools_test
