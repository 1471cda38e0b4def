/*
 * Turns trace metrics and insights into a Markdown report. format_trace_summary appends each
 * section to one string in a fixed order and takes the mark before each insight from
 * severity_icon. The Web Vitals heading is written even when no vital has a value; the other
 * sections appear only when they have something to show.
 */
#include "trace_engine/formatter.hpp"

#include <fmt/format.h>

#include <iterator>

namespace trace_engine {

std::string_view severity_icon(InsightSeverity severity) {
  switch (severity) {
    case InsightSeverity::Info: return "[i]";
    case InsightSeverity::Warning: return "[~]";
    case InsightSeverity::Error: return "[!]";
  }
  // Reached only by a value outside the enumerators.
  return "[?]";
}

std::string format_trace_summary(const TraceMetrics& metrics, std::span<const TraceInsight> insights) {
  std::string text = "## Performance Trace Summary\n\n### Web Vitals\n";
  // Appends at the string's end at each write, so it can be mixed with the plain += below.
  auto out = std::back_inserter(text);
  if (metrics.lcp_ms) fmt::format_to(out, "- LCP: {:.0f}ms\n", *metrics.lcp_ms);
  if (metrics.fcp_ms) fmt::format_to(out, "- FCP: {:.0f}ms\n", *metrics.fcp_ms);
  if (metrics.cls) fmt::format_to(out, "- CLS: {:.3f}\n", *metrics.cls);
  if (metrics.inp_ms) fmt::format_to(out, "- INP: {:.0f}ms\n", *metrics.inp_ms);
  if (metrics.tbt_ms) fmt::format_to(out, "- TBT: {:.0f}ms\n", *metrics.tbt_ms);
  text += '\n';
  if (metrics.long_task_count > 0)
    fmt::format_to(out, "### Main Thread\n- {} long tasks (>50ms)\n\n", metrics.long_task_count);
  if (!metrics.network_requests.empty())
    fmt::format_to(out, "### Network\n- {} requests\n\n", metrics.network_requests.size());
  if (!insights.empty()) {
    text += "### Insights\n";
    for (const TraceInsight& insight : insights)
      fmt::format_to(out, "{} **{}**: {}\n  {}\n\n", severity_icon(insight.severity), insight.name,
                     insight.description, insight.details);
  }
  return text;
}

}  // namespace trace_engine
