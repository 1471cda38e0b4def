/*
 * Starts a Chrome process for the client and connects to it over its DevTools WebSocket. A launch
 * picks the executable, settles the profile directory, builds the command line and starts Chrome
 * with its standard error on a pipe. Chrome chooses its own debugging port, so the address to
 * connect to is known only once it has been read from that pipe. A failed step ends the launch
 * with an error value. On success the process, the temporary profile if one was made, and the
 * connection pass together into one shared Browser, whose stop ends the process before the profile
 * goes.
 */
#include "cdp_client/browser.hpp"

#include "common/log.hpp"
#include "common/search_path.hpp"
#include "common/system_error.hpp"
#include "common/temporary_directory.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/readable_pipe.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string_view>

namespace cdp_client {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view LOG_TARGET = "cdp_client::browser";

// Looked for only at the very start of a line, so a line with other text before it is passed over.
constexpr std::string_view URL_LINE_PREFIX = "DevTools listening on ";

// In search order.
std::span<const std::string_view> chrome_executable_names(ChromeChannel channel) {
  // The arrays are static because the caller gets a span into them, which must stay valid after
  // the return.
  static constexpr std::array<std::string_view, 5> STABLE{"google-chrome-stable", "google-chrome", "chrome",
                                                          "chromium-browser", "chromium"};
  static constexpr std::array<std::string_view, 1> BETA{"google-chrome-beta"};
  static constexpr std::array<std::string_view, 2> DEV{"google-chrome-dev", "google-chrome-unstable"};
  static constexpr std::array<std::string_view, 1> CANARY{"google-chrome-unstable"};
  switch (channel) {
    case ChromeChannel::Beta: return BETA;
    case ChromeChannel::Dev: return DEV;
    case ChromeChannel::Canary: return CANARY;
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumerators.
    case ChromeChannel::Stable: break;
  }
  return STABLE;
}

// ".tmp" and six letters or digits, in the system temporary directory.
std::expected<common::TemporaryDirectory, std::string> create_temp_dir() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  // The system's answer can be a relative path when the environment sets one, and this path ends
  // up on Chrome's command line. Runs only if the first call succeeded, so one error code serves
  // both.
  if (!ec) base = std::filesystem::absolute(base, ec);
  if (ec) return std::unexpected(common::system_error_text(ec.value()));
  auto created = common::TemporaryDirectory::create(base, ".tmp");
  if (!created) return std::unexpected(common::system_error_text(created.error()));
  return std::move(*created);
}

std::vector<std::string> chrome_arguments(const LaunchConfig& config,
                                          const std::optional<std::filesystem::path>& profile) {
  std::vector<std::string> args;
  if (config.headless) args.emplace_back("--headless=new");
  if (profile) args.push_back(fmt::format("--user-data-dir={}", profile->string()));
  if (config.window_size)
    args.push_back(fmt::format("--window-size={},{}", config.window_size->first, config.window_size->second));
  if (config.ignore_certificate_errors) args.emplace_back("--ignore-certificate-errors");
  if (!config.enable_extensions) args.emplace_back("--disable-extensions");
  if (config.proxy_server) args.push_back(fmt::format("--proxy-server={}", *config.proxy_server));
  for (std::string_view flag : DEFAULT_FLAGS) {
    // An entry drops a default flag by its whole text or by its name alone: "--a=b" goes for
    // "--a=b" or "--a", but stays for "--a=c". A flag without '=' is its own name, since find then
    // gives npos and substr takes everything.
    std::string_view name = flag.substr(0, flag.find('='));
    bool ignored = std::ranges::any_of(config.ignore_default_args,
                                       [&](const auto& entry) { return entry == flag || entry == name; });
    if (!ignored) args.emplace_back(flag);
  }
  args.insert(args.end(), config.extra_args.begin(), config.extra_args.end());
  // Port 0 has Chrome pick a free port. It comes after the caller's extra arguments because Chrome
  // takes the last value of a repeated switch.
  args.emplace_back("--remote-debugging-port=0");
  return args;
}

CdpError launch_failed(std::string text) { return CdpError::LaunchFailed{std::move(text)}; }

// Reads Chrome's standard error up to the "DevTools listening on " line; its URL.
asio::awaitable<CdpResult<std::string>> extract_ws_url(asio::readable_pipe& stderr_pipe) {
  std::string pending;
  bool ended = false;
  while (!ended) {
    // One read may bring in more than a line, so the surplus stays in pending for the next round.
    // The length counts the newline: with "ab\ncd" it is 3, the line is "ab" and "cd" remains.
    auto [error, length] = co_await asio::async_read_until(stderr_pipe, asio::dynamic_buffer(pending), '\n',
                                                           asio::as_tuple(asio::use_awaitable));
    std::string line;
    if (error) {
      if (error != asio::error::eof || pending.empty()) break;
      line = std::exchange(pending, {});  // the last line, without a newline
      ended = true;
    } else {
      line = pending.substr(0, length - 1);
      pending.erase(0, length);
    }
    if (line.ends_with('\r')) line.pop_back();
    if (!common::utf8::is_valid(line)) break;
    common::log::debug(LOG_TARGET, "Chrome stderr", {{"line", line}});
    if (line.starts_with(URL_LINE_PREFIX))
      co_return std::string(common::utf8::trim(std::string_view(line).substr(URL_LINE_PREFIX.size())));
  }
  co_return std::unexpected(launch_failed("Chrome closed without providing DevTools URL"));
}

}  // namespace

// The first name found wins; nothing found becomes ExecutableNotFound in launch.
std::optional<std::filesystem::path> find_chrome(ChromeChannel channel) {
  for (const auto name : chrome_executable_names(channel))
    if (auto found = common::find_on_search_path(name)) return found;
  return std::nullopt;
}

Browser::Browser(common::ChildProcess process, std::optional<common::TemporaryDirectory> temp_dir,
                 std::shared_ptr<CdpConnection> connection)
    : process_(std::move(process)), temp_dir_(std::move(temp_dir)), connection_(std::move(connection)) {}

// Only a directory that launch made is removed; a profile the caller named in user_data_dir is
// left in place.
void Browser::stop(std::chrono::milliseconds grace) {
  process_.stop(grace);
  if (temp_dir_) temp_dir_->remove();
}

CdpTask<std::shared_ptr<Browser>> Browser::launch(LaunchConfig config) {
  // A path given by the caller is used as it stands, and the channel then plays no part.
  auto executable = config.executable_path;
  if (!executable)
    if (auto found = find_chrome(config.channel)) executable = found->string();
  if (!executable) co_return std::unexpected(CdpError::ExecutableNotFound{});
  common::log::info(LOG_TARGET, "Launching Chrome", {{"path", *executable}});

  std::optional<common::TemporaryDirectory> temp_dir;
  if (config.temp_profile) {
    auto created = create_temp_dir();
    if (!created)
      co_return std::unexpected(launch_failed(fmt::format("Failed to create temp dir: {}", created.error())));
    temp_dir.emplace(std::move(*created));
  }
  // The caller's directory wins over a temporary one. With neither, no --user-data-dir is passed
  // and Chrome uses its default profile.
  auto profile = config.user_data_dir ? config.user_data_dir
                 : temp_dir           ? std::optional(temp_dir->path())
                                      : std::nullopt;

  auto stderr_ends = common::make_pipe();
  if (!stderr_ends) co_return std::unexpected(launch_failed("Failed to capture Chrome stderr"));
  // Chrome's DevTools port must not outlive the client, however the client ends; while the
  // client runs, Chrome runs on when this launch or its Browser is dropped. Its own process
  // group lets a stop end its helper processes too, before its profile is removed.
  auto chrome = common::ChildProcess::start(*executable, chrome_arguments(config, profile),
                                            {.stdout_fd = common::ChildOptions::NULL_DEVICE,
                                             .stderr_fd = stderr_ends->write.get(),
                                             .killed_with_this_process = true,
                                             .own_process_group = true});
  // While this copy of the write end stayed open, the pipe would never report its end, and a
  // Chrome that died early would be noticed only when the time limit ran out.
  stderr_ends->write.reset();  // only Chrome writes into it now
  if (!chrome)
    co_return std::unexpected(launch_failed(fmt::format("Failed to start Chrome at {}: {}", *executable,
                                                        common::system_error_text(chrome.error()))));
  chrome->detach();
  auto executor = co_await asio::this_coro::executor;
  // release() hands the descriptor over to the asio pipe, so that it has one owner and is closed
  // once.
  asio::readable_pipe stderr_pipe(executor, stderr_ends->read.release());

  asio::steady_timer limit(executor, 30s);
  // Whichever finishes first cancels the other: index 0 is the reader, index 1 the timer. The
  // reader returns its failure as a value instead of throwing, so a closed pipe also ends the wait
  // at once.
  auto outcome = co_await (extract_ws_url(stderr_pipe) || limit.async_wait(asio::use_awaitable));
  stderr_pipe.close();  // the rest of Chrome's standard error is never read
  if (outcome.index() == 1)
    co_return std::unexpected(launch_failed("Timed out waiting for Chrome DevTools URL (30s)"));
  auto url = std::get<0>(std::move(outcome));
  if (!url) co_return std::unexpected(std::move(url.error()));
  common::log::info(LOG_TARGET, "Chrome DevTools WebSocket URL", {{"url", *url}});

  auto connection = co_await CdpConnection::connect(*url);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  co_return std::make_shared<Browser>(std::move(*chrome), std::move(temp_dir), std::move(*connection));
}

}  // namespace cdp_client
