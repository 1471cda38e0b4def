// Chrome launch against stand-in executables: the search, the command line, the DevTools URL
// line and every failure.

#include "cdp_client/browser.hpp"

#include "process_state.hpp"
#include "scoped_env.hpp"
#include "scoped_working_directory.hpp"
#include "test_support.hpp"

#include <regex>

#include <stdlib.h>
#include <unistd.h>

namespace cdp_test {
namespace {

using cdp_client::Browser;
using cdp_client::LaunchConfig;
using corvane_test::ScopedEnv;
using corvane_test::ScopedWorkingDirectory;
using namespace std::chrono_literals;

// A stand-in Chrome: records its arguments, one a line, then writes `stderr_text`.
std::string fake_chrome(const std::filesystem::path& path, const std::filesystem::path& args_file,
                        const std::string& stderr_text) {
  // The arguments are written before stderr, so they are on disk once the launch has seen the URL
  // line. printf's %b expands backslash escapes, so callers pass a backslash and an n where they
  // want a newline. Both the path and the text sit inside single quotes in the script and must not
  // contain one.
  write_file(path,
             "#!/bin/sh\n"
             "for a in \"$@\"; do echo \"$a\"; done > '" +
                 args_file.string() +
                 "'\n"
                 "printf '%b' '" +
                 stderr_text + "' >&2\n",
             true);
  return path.string();
}

// The newline that ends the last argument adds no empty entry, so the size of the result equals
// the number of arguments as long as none of them contains a newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Gives each test its own loop and scratch directory. Servers and browsers are locals of the test
// bodies, so they are destroyed before the loop they use.
class LaunchTest : public ::testing::Test {
 protected:
  // Runs the asynchronous launch to its end on the fixture's loop, the same one the scripted
  // servers are built on, so that both sides of the connection can make progress.
  cdp_client::CdpResult<std::shared_ptr<Browser>> launch(LaunchConfig config) {
    return loop.run(Browser::launch(std::move(config)));
  }
  // Script and argument file have fixed names, so a second call in one test replaces the script,
  // and args() shows the latest run.
  std::string fake(const std::string& stderr_text) {
    return fake_chrome(scratch.path() / "fake-chrome", scratch.path() / "args", stderr_text);
  }
  std::vector<std::string> args() { return lines(read_file(scratch.path() / "args")); }
  // Ends in a backslash and an n, not a real newline; the script's printf turns them into one.
  std::string url_line(const ScriptedServer& server) {
    return "DevTools listening on " + server.url() + "\\n";
  }

  Loop loop;
  ScratchDirectory scratch;
};

TEST_F(LaunchTest, BuildsTheCommandLineInItsFixedOrder) {
  ScriptedServer server(loop);
  LaunchConfig config;
  // The log line ahead of the URL line shows that unrelated stderr output is skipped.
  config.executable_path = fake("[0101/000000:ERROR:bus.cc] noise\\n" + url_line(server));
  config.headless = true;
  config.user_data_dir = "/profiles/one";
  config.window_size = {{1280, 720}};
  config.ignore_certificate_errors = true;
  config.proxy_server = "http://proxy:3128";
  // A bare name drops a default that carries a value, as with --force-color-profile. The port
  // switch stays although it is listed here, an unknown flag is harmless, and the entry with a
  // comma counts as one switch.
  config.ignore_default_args = {"--force-color-profile", "--disable-sync", "--remote-debugging-port=0",
                                "--no-such-flag", "--enable-features=NetworkService,NetworkServiceInProcess"};
  // Extra arguments are not filtered by the ignore list: --disable-sync is dropped from the
  // defaults but comes back here, so it appears once, after --no-sandbox.
  config.extra_args = {"--no-sandbox", "--disable-sync"};
  auto browser = launch(config);
  ASSERT_TRUE(browser) << browser.error();
  // The order is switches from the config, remaining defaults, extra arguments, then the debugging
  // port. Port 0 lets Chrome choose a free port, which is why the address has to be read from
  // stderr.
  EXPECT_EQ(args(), (std::vector<std::string>{"--headless=new",
                                              "--user-data-dir=/profiles/one",
                                              "--window-size=1280,720",
                                              "--ignore-certificate-errors",
                                              "--disable-extensions",
                                              "--proxy-server=http://proxy:3128",
                                              "--disable-background-networking",
                                              "--disable-background-timer-throttling",
                                              "--disable-backgrounding-occluded-windows",
                                              "--disable-breakpad",
                                              "--disable-component-extensions-with-background-pages",
                                              "--disable-component-update",
                                              "--disable-default-apps",
                                              "--disable-dev-shm-usage",
                                              "--disable-hang-monitor",
                                              "--disable-ipc-flooding-protection",
                                              "--disable-popup-blocking",
                                              "--disable-prompt-on-repost",
                                              "--disable-renderer-backgrounding",
                                              "--metrics-recording-only",
                                              "--no-first-run",
                                              "--password-store=basic",
                                              "--use-mock-keychain",
                                              "--no-sandbox",
                                              "--disable-sync",
                                              "--remote-debugging-port=0"}));
  // With an explicit user_data_dir no temporary profile is made.
  EXPECT_FALSE((*browser)->temp_dir());
}

TEST_F(LaunchTest, MinimalConfigUsesOnlyTheDefaults) {
  ScriptedServer server(loop);
  LaunchConfig config;
  config.executable_path = fake(url_line(server));
  config.enable_extensions = true;
  config.ignore_default_args = {"--force-color-profile=srgb", "--disable-breakpad"};
  // The browser is a temporary that is gone after this statement, but the argument file stays in
  // the scratch directory for the checks below.
  ASSERT_TRUE(launch(config));
  auto got = args();
  // Eighteen defaults are left after the two removals, and the port switch makes nineteen. The
  // assertion also guards front() and back() against an empty list.
  ASSERT_EQ(got.size(), 19u);
  // --disable-extensions would come before this switch, so finding this one first shows that
  // enable_extensions left it out.
  EXPECT_EQ(got.front(), "--disable-background-networking");
  EXPECT_EQ(std::count(got.begin(), got.end(), "--force-color-profile=srgb"), 0);
  EXPECT_EQ(got.back(), "--remote-debugging-port=0");
}

TEST_F(LaunchTest, TemporaryProfileLivesAsLongAsTheBrowser) {
  ScriptedServer server(loop);
  // Pointing TMPDIR at the scratch directory makes the parent of the profile predictable.
  const ScopedEnv tmpdir{{"TMPDIR", scratch.path().string()}};
  LaunchConfig config;
  config.executable_path = fake(url_line(server));
  config.temp_profile = true;
  auto browser = launch(config);
  ASSERT_TRUE(browser) << browser.error();
  // Fetched before the reset because the last check needs the path once the browser is gone.
  auto dir = (*browser)->temp_dir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(dir->parent_path(), scratch.path());
  EXPECT_TRUE(std::regex_match(dir->filename().string(), std::regex(R"(\.tmp[A-Za-z0-9]{6})")));
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  EXPECT_EQ(args()[0], "--user-data-dir=" + dir->string());
  // A file inside means that removing the profile has to be recursive; deleting an empty directory
  // would not be enough.
  write_file(*dir / "Local State", "{}");
  // Releases the shared pointer held inside the result. The directory is checked right after
  // without running the loop, so the removal must be complete when the last owner goes.
  browser->reset();
  EXPECT_FALSE(std::filesystem::exists(*dir));
}

TEST_F(LaunchTest, AChromeThatExitsIsReaped) {
  ScriptedServer server(loop);
  LaunchConfig config;
  config.executable_path = fake(url_line(server));  // exits right after the URL line
  auto browser = launch(config);
  ASSERT_TRUE(browser) << browser.error();
  // The browser is still held here, so reaping must not depend on destroying it. A child that
  // exited but was not waited for would remain as a zombie, and the failure message prints its
  // state.
  const pid_t pid = (*browser)->pid();
  EXPECT_TRUE(corvane_test::process_ends(pid))
      << "left as " << corvane_test::process_state(pid).value_or('?');
}

TEST_F(LaunchTest, StopEndsAChromeThatIgnoresSigtermAndThenRemovesItsProfile) {
  ScriptedServer server(loop);
  const ScopedEnv tmpdir{{"TMPDIR", scratch.path().string()}};
  const auto stubborn = scratch.path() / "stubborn-chrome";
  // An ignored signal stays ignored across exec, so sleep disregards SIGTERM as well. exec also
  // keeps the process id, so the pid checked below is that of the sleep itself, which would
  // otherwise run for 600 seconds.
  write_file(stubborn,
             "#!/bin/sh\ntrap '' TERM\nprintf '%b' '" + url_line(server) + "' >&2\nexec sleep 600\n", true);
  LaunchConfig config;
  config.executable_path = stubborn.string();
  config.temp_profile = true;
  auto browser = launch(config);
  ASSERT_TRUE(browser) << browser.error();
  const auto profile = *(*browser)->temp_dir();
  write_file(profile / "Local State", "{}");
  (*browser)->stop(100ms);
  // The browser object still exists at this point, so both the end of the process and the removal
  // of the profile are the work of stop(), not of the destructor.
  EXPECT_TRUE(corvane_test::process_ends((*browser)->pid()));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(LaunchTest, ReadsTheUrlLineExactly) {
  struct Case {
    std::string what;
    std::string before;  // stderr before the real URL line, or instead of it
    std::string after;   // appended to the URL on its line
  };
  // In the first case a decoy address follows two leading spaces; taking it would connect to port
  // 1 instead of the scripted server.
  for (const Case& c : std::vector<Case>{
           {"indented line is not the URL line", "  DevTools listening on ws://127.0.0.1:1/nothing\\n", ""},
           {"trailing blanks and carriage return are trimmed", "", "   \\r"},
           {"last line without newline", "", "<no newline>"},
       }) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(loop, answering([](const json&) { return json{{"ok", true}}; }));
    std::string line = "DevTools listening on " + server.url();
    // The "<no newline>" marker is not written out; it leaves the line unterminated, so the URL
    // must be accepted at end of output. Other cases get their suffix and then a newline, such as
    // three blanks and a carriage return.
    line += c.after == "<no newline>" ? "" : c.after + "\\n";
    LaunchConfig config;
    config.executable_path = fake(c.before + line);
    auto browser = launch(config);
    ASSERT_TRUE(browser) << browser.error();
    // A successful launch alone would not show which address was used; the scripted answer coming
    // back shows that the connection reached this server.
    auto answer = loop.run((*browser)->connection()->send_command("Browser.getVersion", json::object()));
    EXPECT_EQ(answer, json({{"ok", true}}));
  }
}

TEST_F(LaunchTest, FailuresNameTheirCause) {
  struct Case {
    std::string what;
    std::string stderr_text;
    std::string expected;
  };
  // No server is needed, as each case fails before a connection could be made. In the UTF-8 case a
  // well-formed URL line follows the bad bytes, yet it is not used. A line with nothing after the
  // prefix still counts as the URL line, so its error comes from the WebSocket step.
  for (const Case& c : std::vector<Case>{
           {"exits before the URL", "starting\\n",
            "Browser launch failed: Chrome closed without providing DevTools URL"},
           {"exits silently", "", "Browser launch failed: Chrome closed without providing DevTools URL"},
           {"invalid UTF-8 before the URL", "\\377\\376\\nDevTools listening on ws://127.0.0.1:1/x\\n",
            "Browser launch failed: Chrome closed without providing DevTools URL"},
           {"empty URL", "DevTools listening on \\n",
            "WebSocket connection failed: Invalid WebSocket URL: \"\""},
       }) {
    SCOPED_TRACE(c.what);
    LaunchConfig config;
    config.executable_path = fake(c.stderr_text);
    auto browser = launch(config);
    ASSERT_FALSE(browser);
    EXPECT_EQ(browser.error().text(), c.expected);
  }

  // An explicit path that does not exist is reported as a failed start with the path and the
  // system's reason, not as ExecutableNotFound.
  LaunchConfig missing;
  missing.executable_path = (scratch.path() / "no-chrome-here").string();
  auto browser = launch(missing);
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().text(), "Browser launch failed: Failed to start Chrome at " +
                                        *missing.executable_path +
                                        ": No such file or directory (os error 2)");
}

TEST_F(LaunchTest, TempDirFailureIsReported) {
  const ScopedEnv tmpdir{{"TMPDIR", (scratch.path() / "not-there").string()}};
  LaunchConfig config;
  // This script would exit without a URL and give a different message, so the expected text shows
  // that creating the directory fails before Chrome's output matters.
  config.executable_path = fake("");
  config.temp_profile = true;
  auto browser = launch(config);
  ASSERT_FALSE(browser);
  EXPECT_EQ(browser.error().text(),
            "Browser launch failed: Failed to create temp dir: No such file or directory (os error 2)");
}

TEST_F(LaunchTest, SearchesOnlyThePath) {
  auto bin = scratch.path() / "bin";
  auto cwd = scratch.path() / "cwd";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(cwd);
  // PATH holds only this directory, still empty for the first launch. The fake scripts keep
  // working because they name /bin/sh in full and use nothing but shell builtins.
  const ScopedEnv path{{"PATH", bin.string()}};
  const ScopedWorkingDirectory here(cwd);

  ScriptedServer server(loop), planted_server(loop);  // each takes one connection
  // Planted in the working directory under the first name searched: never run unless PATH names it.
  fake_chrome(cwd / "google-chrome-stable", scratch.path() / "args-planted", url_line(planted_server));
  auto not_found = launch({});
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().text(),
            "Chrome executable not found. Provide --executable-path or install Chrome");
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "args-planted"));

  // Written without the executable flag; the Beta launch at the end depends on this.
  write_file(bin / "google-chrome-beta", "not executable");
  fake_chrome(bin / "chromium", scratch.path() / "args-path", url_line(server));
  auto found = launch({});
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(std::filesystem::exists(scratch.path() / "args-path"));  // the PATH one ran
  EXPECT_FALSE(std::filesystem::exists(scratch.path() / "args-planted"));

  {
    // The empty entry comes first, so the planted google-chrome-stable is found although bin holds
    // a runnable chromium. The inner scope confines this PATH to one launch.
    const ScopedEnv names_cwd{{"PATH", ":" + bin.string()}};  // an empty entry is the working directory
    auto planted = launch({});
    ASSERT_TRUE(planted) << planted.error();
    EXPECT_TRUE(std::filesystem::exists(scratch.path() / "args-planted"));
  }

  LaunchConfig beta;
  beta.channel = cdp_client::ChromeChannel::Beta;
  // A file that cannot be executed counts as not found rather than as a failed start, and the
  // runnable chromium on the same PATH is not used in place of the requested channel.
  auto not_executable = launch(beta);
  ASSERT_FALSE(not_executable);
  EXPECT_TRUE(not_executable.error().is<cdp_client::CdpError::ExecutableNotFound>());
}

}  // namespace
}  // namespace cdp_test
