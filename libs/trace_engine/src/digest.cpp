#include "trace_engine/digest.hpp"

#include "event_readers.hpp"
#include "side_by_side.hpp"

#include "trace_engine/insights.hpp"

#include <algorithm>
#include <thread>
#include <vector>

namespace trace_engine {

namespace {

// A run of consecutive parts, read by one thread.
struct Group {
  std::size_t first = 0;
  std::size_t end = 0;
  std::uint64_t event_count = 0;
  MetricsCollector metrics;
  bool read = true;
};

// Runs of about equal size, at most one per processor and none much under a megabyte.
std::vector<Group> groups_of(std::span<const std::string_view> parts) {
  constexpr std::size_t MIN_GROUP_BYTES = 1 << 20;
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  const std::size_t wanted = std::clamp<std::size_t>(
      std::min<std::size_t>(std::thread::hardware_concurrency(), total / MIN_GROUP_BYTES), 1, 64);
  std::vector<Group> groups(1);
  std::size_t so_far = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (groups.size() < wanted && so_far >= total * groups.size() / wanted) {
      groups.back().end = k;
      groups.emplace_back().first = k;
    }
    so_far += parts[k].size();
  }
  groups.back().end = parts.size();
  return groups;
}

}  // namespace

std::optional<TraceDigest> digest_trace_parts(std::span<const std::string_view> parts) {
  std::vector<Group> groups = groups_of(parts);
  detail::run_in_parallel(groups.size(), [&](std::size_t k) {
    Group& group = groups[k];
    // One set of records for all the group's parts: their strings' memory is reused, not
    // allocated again for every event.
    std::vector<TraceEvent> records;
    for (std::size_t part = group.first; part < group.end && group.read; ++part) {
      const auto events = detail::parse_for_metrics(parts[part], records);
      group.read = events.has_value();
      if (!events) break;
      group.event_count += events->size();
      group.metrics.add(*events);
    }
  });
  if (std::ranges::any_of(groups, [](const Group& group) { return !group.read; })) return std::nullopt;
  TraceDigest digest;
  MetricsCollector metrics = std::move(groups.front().metrics);
  for (auto& group : groups) {
    digest.event_count += group.event_count;
    if (&group != &groups.front()) metrics.append(std::move(group.metrics));
  }
  digest.metrics = std::move(metrics).finish();
  return digest;
}

}  // namespace trace_engine
