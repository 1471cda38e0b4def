#pragma once
// Console messages and network entries per page, grouped by main-frame navigation. Filled by
// each page's listener task; the console and network tools read copies. Each collector has its
// own lock, never held together with the other's or with the context's.
//
// A page can log or load without end, so each collector holds at most MAX_VALUES_PER_PAGE
// values and MAX_BYTES_PER_PAGE bytes per page over its kept navigations, dropping the oldest
// first. Indexes count from the first value of the oldest kept navigation as if nothing had
// been dropped, so an index names the same value for as long as it is kept.

#include <browser_tools/locked.hpp>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace browser_tools {

// Buckets kept per page: the current navigation and the two before it.
inline constexpr std::size_t MAX_NAVIGATIONS = 3;
// What one collector holds per page at most, over all kept navigations.
inline constexpr std::size_t MAX_VALUES_PER_PAGE = 1000;
inline constexpr std::size_t MAX_BYTES_PER_PAGE = std::size_t{16} << 20;

// Copies of kept values, oldest first; `first_index` is the index of the first of them (the
// values before it were dropped).
struct CollectedValues {
  // The value at `index`; nothing when it was dropped or lies past the end.
  const nlohmann::json* find(std::uint64_t index) const;

  std::uint64_t first_index = 0;
  std::vector<nlohmann::json> values;
};

// One collector's values of every page, bounded per page. Not locked itself.
class PageBuckets {
 public:
  // Creates the page's entry with one empty bucket; an existing entry is left as it is.
  void add_page(std::string target_id);
  // Appends to the page's current bucket, then drops the oldest values while the page holds
  // too many or too large ones; a value of an unknown page is dropped.
  void append(const std::string& target_id, nlohmann::json value);
  // Opens a new current bucket and drops the buckets beyond MAX_NAVIGATIONS.
  void new_navigation(const std::string& target_id);
  // The kept values of every bucket with `all_navigations`, else of the current one only;
  // nothing for an unknown page.
  std::optional<CollectedValues> collected(const std::string& target_id, bool all_navigations) const;

 private:
  struct Held {
    nlohmann::json value;
    std::size_t bytes = 0;
  };
  struct Bucket {
    std::uint64_t dropped = 0;  // values dropped from its front
    std::deque<Held> held;
  };
  struct Page {
    std::deque<Bucket> buckets;  // oldest first; the last is the current navigation
    std::size_t values = 0;
    std::size_t bytes = 0;
  };

  static void drop_oldest_value(Page& page);

  std::unordered_map<std::string, Page> pages_;
};

// What the console and network collectors share: every page's values behind one lock, which
// each operation holds for its whole duration.
class PageCollector {
 public:
  boost::asio::awaitable<void> add_page(std::string target_id);
  boost::asio::awaitable<void> new_navigation(const std::string& target_id);

 protected:
  boost::asio::awaitable<void> append(const std::string& target_id, nlohmann::json value);
  boost::asio::awaitable<std::optional<CollectedValues>> collected(const std::string& target_id,
                                                                   bool all_navigations);

 private:
  Locked<PageBuckets> pages_;
};

class ConsoleCollector : public PageCollector {
 public:
  static std::shared_ptr<ConsoleCollector> create();

  boost::asio::awaitable<void> add_message(const std::string& target_id, nlohmann::json message) {
    return append(target_id, std::move(message));
  }
  // All kept buckets oldest first with `include_preserved`, else the current one only;
  // nothing held for an unknown page.
  boost::asio::awaitable<CollectedValues> get_messages(const std::string& target_id, bool include_preserved);
};

class NetworkCollector : public PageCollector {
 public:
  static std::shared_ptr<NetworkCollector> create();

  boost::asio::awaitable<void> add_request(const std::string& target_id, nlohmann::json entry) {
    return append(target_id, std::move(entry));
  }
  // The current bucket's entries; nothing when the page has no entry.
  boost::asio::awaitable<std::optional<CollectedValues>> get_requests(const std::string& target_id) {
    return collected(target_id, false);
  }
};

namespace collector {

// The collector entries built from an event's params, each member only when its source exists.
nlohmann::json request_entry(const nlohmann::json& params);
nlohmann::json response_entry(const nlohmann::json& params);

// False exactly for a "Page.frameNavigated" whose frame has a "parentId".
bool is_main_frame_navigation(const nlohmann::json& params);

// About the memory a value holds: its nodes, texts and object keys.
std::size_t held_bytes(const nlohmann::json& value);

}  // namespace collector
}  // namespace browser_tools
