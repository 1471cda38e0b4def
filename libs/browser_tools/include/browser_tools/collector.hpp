#pragma once
// Console messages and network entries per page, grouped by main-frame navigation. Filled by
// the page listener tasks; the console and network tools read copies. Each collector has its
// own lock, never held together with the other's or with the context's.

#include <browser_tools/locked.hpp>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace browser_tools {

// Buckets kept per page: the current navigation and the two before it.
inline constexpr std::size_t MAX_NAVIGATIONS = 3;

// A page's buckets, oldest first; the last one is the current navigation.
using NavigationBuckets = std::deque<std::vector<nlohmann::json>>;
using BucketsByPage = std::unordered_map<std::string, NavigationBuckets>;

class ConsoleCollector {
 public:
  static std::shared_ptr<ConsoleCollector> create();

  boost::asio::awaitable<void> add_page(std::string target_id);
  boost::asio::awaitable<void> add_message(const std::string& target_id, nlohmann::json message);
  boost::asio::awaitable<void> new_navigation(const std::string& target_id);
  // All kept buckets oldest first with `include_preserved`, else the current one only.
  boost::asio::awaitable<std::vector<nlohmann::json>> get_messages(const std::string& target_id,
                                                                   bool include_preserved);

 private:
  Locked<BucketsByPage> pages_;
};

class NetworkCollector {
 public:
  static std::shared_ptr<NetworkCollector> create();

  boost::asio::awaitable<void> add_page(std::string target_id);
  boost::asio::awaitable<void> add_request(const std::string& target_id, nlohmann::json entry);
  boost::asio::awaitable<void> new_navigation(const std::string& target_id);
  // The current bucket's entries; nothing when the page has no entry.
  boost::asio::awaitable<std::optional<std::vector<nlohmann::json>>> get_requests(
      const std::string& target_id);

 private:
  Locked<BucketsByPage> pages_;
};

namespace collector {

// The collector entries built from an event's params, each member only when its source exists.
nlohmann::json request_entry(const nlohmann::json& params);
nlohmann::json response_entry(const nlohmann::json& params);

// False exactly for a "Page.frameNavigated" whose frame has a "parentId".
bool is_main_frame_navigation(const nlohmann::json& params);

}  // namespace collector
}  // namespace browser_tools
