#include <browser_tools/collector.hpp>

#include <utility>

namespace browser_tools {

namespace {

void add_page_to(BucketsByPage& pages, std::string target_id) {
  pages.try_emplace(std::move(target_id), NavigationBuckets(1));
}

void append_to(BucketsByPage& pages, const std::string& target_id, nlohmann::json value) {
  const auto page = pages.find(target_id);
  if (page == pages.end() || page->second.empty()) return;
  page->second.back().push_back(std::move(value));
}

void rotate(BucketsByPage& pages, const std::string& target_id) {
  const auto page = pages.find(target_id);
  if (page == pages.end()) return;
  page->second.emplace_back();
  while (page->second.size() > MAX_NAVIGATIONS) page->second.pop_front();
}

// Copies `source[key]` to `entry[name]` when it exists.
void copy_member(nlohmann::json& entry, const char* name, const nlohmann::json& source,
                 const char* key) {
  if (!source.is_object()) return;
  if (const auto member = source.find(key); member != source.end()) entry[name] = *member;
}

const nlohmann::json& object_member(const nlohmann::json& params, const char* key) {
  static const nlohmann::json none;
  if (!params.is_object()) return none;
  const auto member = params.find(key);
  return member != params.end() && member->is_object() ? *member : none;
}

}  // namespace

std::shared_ptr<ConsoleCollector> ConsoleCollector::create() {
  return std::make_shared<ConsoleCollector>();
}

boost::asio::awaitable<void> ConsoleCollector::add_page(std::string target_id) {
  auto pages = co_await pages_.lock();
  add_page_to(*pages, std::move(target_id));
}

boost::asio::awaitable<void> ConsoleCollector::add_message(const std::string& target_id,
                                                           nlohmann::json message) {
  auto pages = co_await pages_.lock();
  append_to(*pages, target_id, std::move(message));
}

boost::asio::awaitable<void> ConsoleCollector::new_navigation(const std::string& target_id) {
  auto pages = co_await pages_.lock();
  rotate(*pages, target_id);
}

boost::asio::awaitable<std::vector<nlohmann::json>> ConsoleCollector::get_messages(
    const std::string& target_id, bool include_preserved) {
  auto pages = co_await pages_.lock();
  const auto page = pages->find(target_id);
  if (page == pages->end() || page->second.empty()) co_return std::vector<nlohmann::json>{};
  if (!include_preserved) co_return page->second.back();
  std::vector<nlohmann::json> messages;
  for (const auto& bucket : page->second) messages.insert(messages.end(), bucket.begin(), bucket.end());
  co_return messages;
}

std::shared_ptr<NetworkCollector> NetworkCollector::create() {
  return std::make_shared<NetworkCollector>();
}

boost::asio::awaitable<void> NetworkCollector::add_page(std::string target_id) {
  auto pages = co_await pages_.lock();
  add_page_to(*pages, std::move(target_id));
}

boost::asio::awaitable<void> NetworkCollector::add_request(const std::string& target_id,
                                                           nlohmann::json entry) {
  auto pages = co_await pages_.lock();
  append_to(*pages, target_id, std::move(entry));
}

boost::asio::awaitable<void> NetworkCollector::new_navigation(const std::string& target_id) {
  auto pages = co_await pages_.lock();
  rotate(*pages, target_id);
}

boost::asio::awaitable<std::optional<std::vector<nlohmann::json>>> NetworkCollector::get_requests(
    const std::string& target_id) {
  auto pages = co_await pages_.lock();
  const auto page = pages->find(target_id);
  if (page == pages->end() || page->second.empty()) co_return std::nullopt;
  co_return page->second.back();
}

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

bool is_main_frame_navigation(const nlohmann::json& params) {
  const auto& frame = object_member(params, "frame");
  return !(frame.is_object() && frame.contains("parentId"));
}

}  // namespace collector

}  // namespace browser_tools
