// Placeholder handlers, replaced as each tool is built.
#include <browser_tools/dispatcher.hpp>
#include <browser_tools/dispatcher/helpers.hpp>

namespace browser_tools {

using namespace dispatcher;

boost::asio::awaitable<std::string> BrowserDispatcher::performance_start_trace(params::PerformanceStartTraceParams) const {
  co_return "performance_start_trace is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::performance_stop_trace(params::PerformanceStopTraceParams) const {
  co_return "performance_stop_trace is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::performance_analyze_insight(params::PerformanceAnalyzeInsightParams) const {
  co_return "performance_analyze_insight is not built yet";
}

boost::asio::awaitable<std::string> BrowserDispatcher::take_memory_snapshot(params::TakeMemorySnapshotParams) const {
  co_return "take_memory_snapshot is not built yet";
}

}  // namespace browser_tools
