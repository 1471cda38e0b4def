#pragma once
// Starting Chrome with a DevTools port of its choosing and connecting to it.

#include "cdp_client/connection.hpp"

#include <common/child_process.hpp>
#include <common/temporary_directory.hpp>

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cdp_client {

enum class ChromeChannel : std::uint8_t { Stable, Beta, Dev, Canary };

// Chrome's flags on every launch unless `LaunchConfig::ignore_default_args` names them.
inline constexpr std::array<std::string_view, 20> DEFAULT_FLAGS{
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
    "--disable-sync",
    "--enable-features=NetworkService,NetworkServiceInProcess",
    "--force-color-profile=srgb",
    "--metrics-recording-only",
    "--no-first-run",
    "--password-store=basic",
    "--use-mock-keychain",
};

struct LaunchConfig {
  std::vector<std::string> extra_args;           // appended after the default flags
  std::vector<std::string> ignore_default_args;  // a whole default flag, or its part before "="
  std::optional<std::string> executable_path;    // used unchanged; no search
  std::optional<std::filesystem::path> user_data_dir;
  std::optional<std::string> proxy_server;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size;  // width, height
  bool headless = false;
  bool temp_profile = false;
  bool ignore_certificate_errors = false;
  bool enable_extensions = false;
  ChromeChannel channel = ChromeChannel::Stable;
};

// The first of the executable names of `channel` found along PATH. The working directory counts only when
// PATH names it: a program planted there must not run instead of the installed browser.
std::optional<std::filesystem::path> find_chrome(ChromeChannel channel);

// A running Chrome, its temporary profile and its connection. Destroying it removes the
// temporary profile and leaves Chrome running; Chrome ends with this process in any case.
class Browser {
 public:
  static CdpTask<std::shared_ptr<Browser>> launch(LaunchConfig config);

  Browser(common::ChildProcess process, std::optional<common::TemporaryDirectory> temp_dir,
          std::shared_ptr<CdpConnection> connection);
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  pid_t pid() const { return process_.pid(); }
  // The temporary profile directory, when one was made.
  std::optional<std::filesystem::path> temp_dir() const {
    return temp_dir_ ? std::optional(temp_dir_->path()) : std::nullopt;
  }
  const std::shared_ptr<CdpConnection>& connection() const { return connection_; }
  // Ends Chrome (SIGTERM, up to `grace` to exit, then SIGKILL to it and every process it
  // started), then removes its temporary profile, which they write into until they have exited.
  void stop(std::chrono::milliseconds grace);

 private:
  common::ChildProcess process_;
  std::optional<common::TemporaryDirectory> temp_dir_;
  std::shared_ptr<CdpConnection> connection_;
};

}  // namespace cdp_client
