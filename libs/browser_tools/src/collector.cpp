/*
 * Keeps console and network values per page target, in one bucket per navigation, bounded by value
 * count, bytes and number of navigations. PageBuckets does the bookkeeping without locking, and
 * PageCollector runs each of those operations under the lock of `pages_`. The functions in
 * `collector` shape raw DevTools params into the entries to store and estimate what a value costs
 * in memory. A page has to be added first: values and navigations for an unknown target are
 * ignored. Readers get copies, so later appends do not disturb a result.
 */
#include <browser_tools/collector.hpp>

#include <iterator>
#include <utility>

namespace browser_tools {

namespace {

// Copies `source[key]` to `entry[name]` when it exists.
void copy_member(nlohmann::json& entry, const char* name, const nlohmann::json& source, const char* key) {
  if (!source.is_object()) return;
  if (const auto member = source.find(key); member != source.end()) entry[name] = *member;
}

// Gives a reference into `params`, or to one shared null when the member is missing or no object.
// copy_member takes nothing from a null, so a malformed event yields an entry with fewer members
// instead of an exception.
const nlohmann::json& object_member(const nlohmann::json& params, const char* key) {
  static const nlohmann::json none;
  if (!params.is_object()) return none;
  const auto member = params.find(key);
  return member != params.end() && member->is_object() ? *member : none;
}

}  // namespace

// The first test also keeps the unsigned subtraction from wrapping. With `first_index` 3 and two
// values, 3 and 4 are found, 2 and 5 are not. The pointer lives only as long as this object's
// `values`.
const nlohmann::json* CollectedValues::find(std::uint64_t index) const {
  if (index < first_index || index - first_index >= values.size()) return nullptr;
  return &values[index - first_index];
}

// The page starts with one empty bucket because append and collected rely on a last bucket being
// there. Adding a known page again leaves its values alone.
void PageBuckets::add_page(std::string target_id) {
  Page page;
  page.buckets.emplace_back();
  pages_.try_emplace(std::move(target_id), std::move(page));
}

void PageBuckets::append(const std::string& target_id, nlohmann::json value) {
  const auto entry = pages_.find(target_id);
  if (entry == pages_.end()) return;
  Page& page = entry->second;
  // Measured before the value is moved away, and stored beside it so that dropping it later
  // subtracts exactly what was added.
  const std::size_t bytes = collector::held_bytes(value);
  page.buckets.back().held.push_back({std::move(value), bytes});
  // The loop below may drop the new value too: one that alone exceeds MAX_BYTES_PER_PAGE empties
  // the whole page.
  ++page.values;
  page.bytes += bytes;
  while (page.values > MAX_VALUES_PER_PAGE || page.bytes > MAX_BYTES_PER_PAGE) drop_oldest_value(page);
}

// The oldest value is at the front of the first bucket that still holds something. Emptied buckets
// stay, since their `dropped` counts are still needed to number the values after them.
void PageBuckets::drop_oldest_value(Page& page) {
  for (Bucket& bucket : page.buckets) {
    if (bucket.held.empty()) continue;
    --page.values;
    page.bytes -= bucket.held.front().bytes;
    bucket.held.pop_front();
    ++bucket.dropped;
    return;
  }
}

void PageBuckets::new_navigation(const std::string& target_id) {
  const auto entry = pages_.find(target_id);
  if (entry == pages_.end()) return;
  Page& page = entry->second;
  page.buckets.emplace_back();
  // An evicted bucket takes its `dropped` count along, so indexes count from the oldest kept
  // navigation: if it had dropped 2 and held 3, the value at index 5 becomes index 0.
  while (page.buckets.size() > MAX_NAVIGATIONS) {
    for (const Held& held : page.buckets.front().held) {
      --page.values;
      page.bytes -= held.bytes;
    }
    page.buckets.pop_front();
  }
}

// Nothing for an unknown page, but an empty result for a known page without values.
std::optional<CollectedValues> PageBuckets::collected(const std::string& target_id,
                                                      bool all_navigations) const {
  const auto entry = pages_.find(target_id);
  if (entry == pages_.end()) return std::nullopt;
  const auto& buckets = entry->second.buckets;
  const auto first = all_navigations ? buckets.begin() : std::prev(buckets.end());
  // Values are dropped oldest first, so every dropped one precedes every kept one.
  CollectedValues collected;
  // Buckets with 2 dropped and 0 held, then 1 dropped and 4 held, give `first_index` 3 and the
  // indexes 3 to 6.
  for (auto bucket = first; bucket != buckets.end(); ++bucket) {
    collected.first_index += bucket->dropped;
    for (const Held& held : bucket->held) collected.values.push_back(held.value);
  }
  return collected;
}

boost::asio::awaitable<void> PageCollector::add_page(std::string target_id) {
  auto pages = co_await pages_.lock();
  pages->add_page(std::move(target_id));
}

// `target_id` is read only after the lock is obtained, so the caller must keep the string alive
// until the awaitable completes.
boost::asio::awaitable<void> PageCollector::new_navigation(const std::string& target_id) {
  auto pages = co_await pages_.lock();
  pages->new_navigation(target_id);
}

boost::asio::awaitable<void> PageCollector::append(const std::string& target_id, nlohmann::json value) {
  auto pages = co_await pages_.lock();
  pages->append(target_id, std::move(value));
}

boost::asio::awaitable<std::optional<CollectedValues>> PageCollector::collected(const std::string& target_id,
                                                                                bool all_navigations) {
  auto pages = co_await pages_.lock();
  co_return pages->collected(target_id, all_navigations);
}

std::shared_ptr<ConsoleCollector> ConsoleCollector::create() { return std::make_shared<ConsoleCollector>(); }

boost::asio::awaitable<CollectedValues> ConsoleCollector::get_messages(const std::string& target_id,
                                                                       bool include_preserved) {
  co_return (co_await collected(target_id, include_preserved)).value_or(CollectedValues{});
}

std::shared_ptr<NetworkCollector> NetworkCollector::create() { return std::make_shared<NetworkCollector>(); }

namespace collector {

nlohmann::json request_entry(const nlohmann::json& params) {
  nlohmann::json entry = nlohmann::json::object();
  const auto& request = object_member(params, "request");
  copy_member(entry, "url", request, "url");
  copy_member(entry, "method", request, "method");
  copy_member(entry, "requestHeaders", request, "headers");
  copy_member(entry, "requestId", params, "requestId");
  copy_member(entry, "resourceType", params, "type");
  copy_member(entry, "startTime", params, "timestamp");
  return entry;
}

// A response becomes an entry of its own, tied to its request by "requestId" and told apart by
// "_isResponse".
nlohmann::json response_entry(const nlohmann::json& params) {
  nlohmann::json entry = nlohmann::json::object();
  const auto& response = object_member(params, "response");
  copy_member(entry, "requestId", params, "requestId");
  copy_member(entry, "status", response, "status");
  copy_member(entry, "statusText", response, "statusText");
  copy_member(entry, "mimeType", response, "mimeType");
  copy_member(entry, "responseHeaders", response, "headers");
  copy_member(entry, "url", response, "url");
  copy_member(entry, "timing", response, "timing");
  copy_member(entry, "encodedDataLength", response, "encodedDataLength");
  copy_member(entry, "resourceType", params, "type");
  entry["_isResponse"] = true;
  return entry;
}

// Only child frames have a "parentId". Without this test an iframe's load would open a new bucket
// for the whole page.
bool is_main_frame_navigation(const nlohmann::json& params) {
  const auto& frame = object_member(params, "frame");
  return !(frame.is_object() && frame.contains("parentId"));
}

// An estimate that walks the tree with an explicit stack: {"a":"xyz"} counts two nodes plus 1 byte
// of key and 3 of text, so 2 * NODE_BYTES + 4.
std::size_t held_bytes(const nlohmann::json& value) {
  // Each node: the value itself and what its map or vector spends on it.
  constexpr std::size_t NODE_BYTES = sizeof(nlohmann::json) + 48;
  std::size_t bytes = 0;
  std::vector<const nlohmann::json*> pending{&value};  // no recursion: values nest deep
  while (!pending.empty()) {
    const nlohmann::json& node = *pending.back();
    pending.pop_back();
    bytes += NODE_BYTES;
    if (node.is_string()) {
      bytes += node.get_ref<const std::string&>().size();
    } else if (node.is_binary()) {
      bytes += node.get_binary().size();
    } else if (node.is_object()) {
      for (const auto& [key, member] : node.get_ref<const nlohmann::json::object_t&>()) {
        bytes += key.size();
        pending.push_back(&member);
      }
    } else if (node.is_array()) {
      for (const auto& element : node) pending.push_back(&element);
    }
  }
  return bytes;
}

}  // namespace collector

}  // namespace browser_tools
