/*
 * Derives page-load metrics from trace events and grades them into insights. MetricsCollector::add
 * stores raw contributions in State, append joins the state of a later stretch of the trace, and
 * finish adds up the sums and turns paint times into times since their navigation. Starts are
 * looked up only in finish, since a paint may be read before its navigation is known. Event times
 * come in microseconds and leave in milliseconds.
 */
#include "trace_engine/insights.hpp"

#include "metric_events.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace trace_engine {
namespace {

constexpr double LONG_TASK_MS = 50;

// The events whose args the metrics read.
constexpr std::string_view LAYOUT_SHIFT = "LayoutShift";
constexpr std::string_view SEND_REQUEST = "ResourceSendRequest";
constexpr std::string_view FIRST_CONTENTFUL_PAINT = "firstContentfulPaint";
constexpr std::string_view LCP_CANDIDATE = "largestContentfulPaint::Candidate";
constexpr std::string_view NAVIGATION_START = "navigationStart";

// args.data when it is an object, else null.
const nlohmann::json* event_data(const TraceEvent& event) {
  if (!event.args.is_object()) return nullptr;
  auto data = event.args.find("data");
  return data != event.args.end() ? &*data : nullptr;
}

// Null in gives null out, as does a value that is not an object, so lookups can be chained without
// a check between them. The result points into the event's JSON and lives only as long as it does.
const nlohmann::json* member(const nlohmann::json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto found = object->find(key);
  return found != object->end() ? &*found : nullptr;
}

const std::string* string_member(const nlohmann::json* object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

TraceNetworkRequest network_request(const TraceEvent& event, const nlohmann::json& data) {
  TraceNetworkRequest request;
  if (const std::string* url = string_member(&data, "url")) request.url = *url;
  const std::string* method = string_member(&data, "requestMethod");
  request.method = method != nullptr ? *method : "GET";
  // Still on the trace's raw clock, unlike the paint metrics, which are made relative to a
  // navigation: a ts of 2500000 gives 2500.
  request.start_time_ms = event.ts / 1000;
  const std::string* blocking = string_member(&data, "renderBlocking");
  request.render_blocking = blocking != nullptr && *blocking != "non_blocking";
  if (const std::string* type = string_member(&data, "resourceType")) request.resource_type = *type;
  return request;
}

// A paint event waiting for the start of its navigation to be known.
struct Paint {
  double ts;
  std::string navigation_id;
};

// Start times of the navigations in a trace. Raw trace times count from boot, so paint times
// are only meaningful relative to the navigation that produced them.
class Navigations {
 public:
  void add(const TraceEvent& event) {
    const nlohmann::json* data = event_data(event);
    const std::string* url = string_member(data, "documentLoaderURL");
    if (url == nullptr || url->empty()) return;  // the initial empty document
    starts_.push_back(event.ts);
    // A repeated id keeps the start read last; append follows the same rule.
    if (const std::string* id = string_member(data, "navigationId")) by_id_[*id] = event.ts;
  }

  // Metadata events ("M") carry no time of their own (0), so they do not start the trace.
  void see_event(const TraceEvent& event) {
    if (event.ph != "M") trace_start_ = std::min(trace_start_, event.ts);
  }

  // Takes in the navigations of the events that follow this one's.
  void append(Navigations&& later) {
    // Order within starts_ does not matter, as start_of takes a maximum over it. For by_id_ the
    // later stretch has to win, as it would in a single pass.
    starts_.insert(starts_.end(), later.starts_.begin(), later.starts_.end());
    for (auto& [id, start] : later.by_id_) by_id_.insert_or_assign(id, start);
    trace_start_ = std::min(trace_start_, later.trace_start_);
  }

  // The navigation's own start when known, else the latest start before the paint,
  // else the start of the trace.
  double start_of(const Paint& paint) const {
    // With starts at 1000000 and 5000000 and a paint at 6200000 whose id is unknown, the latest
    // start is 5000000 and finish reports 1200 ms. A paint at 900000 precedes both and falls
    // through to the trace start.
    if (auto found = by_id_.find(paint.navigation_id); found != by_id_.end()) return found->second;
    double latest = -std::numeric_limits<double>::infinity();
    for (double start : starts_)
      if (start <= paint.ts) latest = std::max(latest, start);
    if (latest != -std::numeric_limits<double>::infinity()) return latest;
    // The minimum keeps the result finite and no later than the paint, even when nothing but
    // metadata was seen and trace_start_ is still infinite.
    return std::min(trace_start_, paint.ts);
  }

 private:
  std::vector<double> starts_;
  std::unordered_map<std::string, double> by_id_;
  double trace_start_ = std::numeric_limits<double>::infinity();
};

// Error above `error_above`, else Warning above `warning_above`, else Info.
InsightSeverity grade(double value, double warning_above, double error_above) {
  // Both limits are exclusive, and the higher is tested first because a value above it is above
  // the lower one too. With 2500 and 4000, a value of 2500 gives Info, 2501 Warning and 4001
  // Error.
  if (value > error_above) return InsightSeverity::Error;
  if (value > warning_above) return InsightSeverity::Warning;
  return InsightSeverity::Info;
}

std::string by_severity(InsightSeverity severity, std::string_view info, std::string_view warning,
                        std::string_view error) {
  switch (severity) {
    case InsightSeverity::Info: return std::string(info);
    case InsightSeverity::Warning: return std::string(warning);
    case InsightSeverity::Error: return std::string(error);
  }
  return std::string(info);
}

Paint paint(const TraceEvent& event) {
  const std::string* id = string_member(event_data(event), "navigationId");
  return {event.ts, id != nullptr ? *id : std::string()};
}

}  // namespace

// The contributions to the sums are kept in event order and added up only at the end, so that
// collectors joined in order give the very sums of one pass over all events.
struct MetricsCollector::State {
  std::uint64_t long_task_count = 0;
  std::vector<double> blocking_ms;  // of each long task
  std::vector<double> layout_shifts;
  std::vector<TraceNetworkRequest> network_requests;
  std::optional<Paint> fcp;
  std::optional<Paint> lcp;
  Navigations navigations;
};

// Defined here, where State is complete, as destroying it needs the full type. A moved-from
// collector has no state and must not be used until assigned to.
MetricsCollector::MetricsCollector() : state_(std::make_unique<State>()) {}
MetricsCollector::~MetricsCollector() = default;
MetricsCollector::MetricsCollector(MetricsCollector&&) noexcept = default;
MetricsCollector& MetricsCollector::operator=(MetricsCollector&&) noexcept = default;

void MetricsCollector::add(std::span<const TraceEvent> events) {
  State& state = *state_;
  for (const TraceEvent& event : events) {
    // Runs before the name is looked at, so that the `continue`s below cannot keep an event from
    // counting towards the trace start.
    state.navigations.see_event(event);
    const std::string& name = event.name;
    if (name == "RunTask") {
      if (!event.dur) continue;
      double ms = *event.dur / 1000;
      // Only the part beyond 50 ms counts as blocking: a duration of 120000 is 120 ms and adds 70.
      // A task of exactly 50 ms is not long.
      if (ms > LONG_TASK_MS) {
        ++state.long_task_count;
        state.blocking_ms.push_back(ms - LONG_TASK_MS);
      }
    } else if (name == LAYOUT_SHIFT) {
      const nlohmann::json* data = event_data(event);
      const nlohmann::json* score = member(data, "weighted_score_delta");
      if (score == nullptr || !score->is_number()) continue;
      const nlohmann::json* recent_input = member(data, "had_recent_input");
      // Only a JSON true excludes the shift; a missing flag or another value keeps it.
      if (recent_input != nullptr && *recent_input == true) continue;
      state.layout_shifts.push_back(score->get<double>());
    } else if (name == SEND_REQUEST) {
      if (const nlohmann::json* data = event_data(event))
        state.network_requests.push_back(network_request(event, *data));
    } else if (name == FIRST_CONTENTFUL_PAINT) {
      state.fcp = paint(event);
    } else if (name == LCP_CANDIDATE) {
      // Only the presence of the index is checked, so 0 counts. Each later candidate replaces the
      // one before, by event order and not by time.
      if (member(event_data(event), "candidateIndex") != nullptr) state.lcp = paint(event);
    } else if (name == NAVIGATION_START) {
      state.navigations.add(event);
    }
  }
}

// `later` must hold the events that follow this collector's: lists are joined in that order and
// its paints replace the ones here. A stretch with no paint leaves the earlier one standing. Its
// requests are moved out, so `later` is spent afterwards.
void MetricsCollector::append(MetricsCollector&& later) {
  State& state = *state_;
  State& next = *later.state_;
  state.long_task_count += next.long_task_count;
  state.blocking_ms.insert(state.blocking_ms.end(), next.blocking_ms.begin(), next.blocking_ms.end());
  state.layout_shifts.insert(state.layout_shifts.end(), next.layout_shifts.begin(), next.layout_shifts.end());
  std::ranges::move(next.network_requests, std::back_inserter(state.network_requests));
  if (next.fcp) state.fcp = std::move(next.fcp);
  if (next.lcp) state.lcp = std::move(next.lcp);
  state.navigations.append(std::move(next.navigations));
}

TraceMetrics MetricsCollector::finish() && {
  State& state = *state_;
  TraceMetrics metrics;
  auto since_navigation = [&](const Paint& p) { return (p.ts - state.navigations.start_of(p)) / 1000; };
  if (state.lcp) metrics.lcp_ms = since_navigation(*state.lcp);
  if (state.fcp) metrics.fcp_ms = since_navigation(*state.fcp);
  double cls = 0;
  for (double shift : state.layout_shifts) cls += shift;
  double blocking_ms = 0;
  for (double ms : state.blocking_ms) blocking_ms += ms;
  // Set even when nothing was recorded, so a trace without shifts reports 0 rather than no value,
  // whereas LCP and FCP stay empty without a paint.
  metrics.cls = cls;
  metrics.tbt_ms = blocking_ms;
  metrics.long_task_count = state.long_task_count;
  metrics.network_requests = std::move(state.network_requests);
  return metrics;
}

// Has to name every event whose args add() looks into: under Kept::metrics the quick reader leaves
// the args of others null, and a metric missing here would drop out without an error. RunTask is
// absent because only its duration is read.
bool detail::metrics_read_args(std::string_view event_name) {
  return event_name == LAYOUT_SHIFT || event_name == SEND_REQUEST || event_name == FIRST_CONTENTFUL_PAINT ||
         event_name == LCP_CANDIDATE || event_name == NAVIGATION_START;
}

TraceMetrics extract_metrics(std::span<const TraceEvent> events) {
  MetricsCollector collector;
  collector.add(events);
  return std::move(collector).finish();
}

std::vector<TraceInsight> generate_insights(const TraceMetrics& metrics) {
  std::vector<TraceInsight> insights;
  if (metrics.lcp_ms) {
    // Graded on the unrounded value: 2500.4 prints as 2500ms yet is a Warning.
    const InsightSeverity severity = grade(*metrics.lcp_ms, 2500, 4000);
    insights.push_back({
        .name = "LCP",
        .description = fmt::format("Largest Contentful Paint: {:.0f}ms", *metrics.lcp_ms),
        .details =
            by_severity(severity, "LCP is good (<2.5s).",
                        "LCP needs improvement (>2.5s). Review resource loading priorities and critical "
                        "rendering path.",
                        "LCP is poor (>4s). Consider optimizing images, reducing server response time, and "
                        "eliminating render-blocking resources."),
        .severity = severity,
    });
  }
  if (metrics.cls) {
    const InsightSeverity severity = grade(*metrics.cls, 0.1, 0.25);
    insights.push_back({
        .name = "CLS",
        .description = fmt::format("Cumulative Layout Shift: {:.3f}", *metrics.cls),
        .details =
            by_severity(severity, "CLS is good (<0.1).",
                        "CLS needs improvement (>0.1). Review elements that shift during page load.",
                        "CLS is poor (>0.25). Set explicit dimensions on images/ads, avoid dynamically "
                        "injected content."),
        .severity = severity,
    });
  }
  if (metrics.long_task_count > 0) {
    // The grade rests on blocking time, not on the number of tasks: three tasks of 100 ms block
    // for 150 and stay Info, ten of them block for 500 and give a Warning.
    double tbt = metrics.tbt_ms.value_or(0);
    insights.push_back({
        .name = "Long Tasks",
        .description = fmt::format("{} long tasks detected, TBT: {:.0f}ms", metrics.long_task_count, tbt),
        .details = "Long tasks (>50ms) block the main thread. Consider code splitting, deferring "
                   "non-critical work, or moving computation to web workers.",
        .severity = grade(tbt, 200, 600),
    });
  }
  std::vector<std::string_view> blocking_urls;
  for (const TraceNetworkRequest& request : metrics.network_requests)
    if (request.render_blocking) blocking_urls.push_back(request.url);
  if (!blocking_urls.empty()) {
    insights.push_back({
        .name = "Render Blocking Resources",
        .description = fmt::format("{} render-blocking resources found", blocking_urls.size()),
        .details = fmt::format("These resources block rendering:\n{}", fmt::join(blocking_urls, "\n")),
        .severity = InsightSeverity::Warning,
    });
  }
  return insights;
}

}  // namespace trace_engine
