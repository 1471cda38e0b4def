#pragma once
// The parameter record of every browser tool but list_pages, read strictly by field name (or
// positionally from an array) from the request's parameters text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace browser_tools::dispatcher::params {

// pages and dialog
struct SelectPageParams {
  std::uint32_t page_id = 0;
};
struct NewPageParams {
  std::optional<std::string> url;
};
struct NavigatePageParams {
  std::string url;
};
struct ClosePageParams {
  std::uint32_t page_id = 0;
};
struct WaitForParams {
  std::vector<std::string> texts;
  std::uint64_t timeout_ms = 30000;
};
struct HandleDialogParams {
  bool accept = false;
  std::optional<std::string> text;
};

// input
struct ClickParams {
  std::string uid;
};
struct ClickAtParams {
  double x = 0;
  double y = 0;
};
struct DragParams {
  std::string from_uid;
  std::string to_uid;
};
struct FillParams {
  std::string uid;
  std::string value;
};
struct FormField {
  std::string uid;
  std::string value;
};
struct FillFormParams {
  std::vector<FormField> fields;
};
struct HoverParams {
  std::string uid;
};
struct PressKeyParams {
  std::string key;
};
struct TypeTextParams {
  std::string text;
};
struct UploadFileParams {
  std::string uid;
  std::vector<std::string> files;
};

// debug
std::string default_format();

struct EvaluateScriptParams {
  std::string expression;
};
struct TakeScreenshotParams {
  std::string format = default_format();
  std::optional<std::uint32_t> quality;
  bool full_page = false;
  std::optional<std::string> uid;
};
struct TakeSnapshotParams {
  bool verbose = false;
};
struct ListConsoleMessagesParams {
  std::uint64_t page = 1;
  std::uint64_t page_size = 25;
};
struct GetConsoleMessageParams {
  std::uint64_t index = 0;
};
struct LighthouseAuditParams {
  std::optional<std::string> url;
  std::vector<std::string> categories;
};

// network and emulation
struct ListNetworkRequestsParams {
  std::optional<std::string> url_filter;
  std::optional<std::string> resource_type;
  std::uint64_t page = 1;
  std::uint64_t page_size = 25;
};
struct GetNetworkRequestParams {
  std::uint64_t index = 0;
};
struct EmulateParams {
  std::optional<std::string> device;
  std::optional<std::string> network;
  std::optional<double> cpu_throttling_rate;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<std::uint32_t> viewport_width;
  std::optional<std::uint32_t> viewport_height;
  std::optional<std::string> color_scheme;
};
struct ResizePageParams {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// perf
struct PerformanceStartTraceParams {
  std::optional<std::string> categories;
};
struct PerformanceStopTraceParams {};
struct PerformanceAnalyzeInsightParams {
  std::uint64_t index = 0;
};
struct TakeMemorySnapshotParams {};

// extensions
struct InstallExtensionParams {
  std::string path;
};
struct UninstallExtensionParams {
  std::string id;
};
struct ListExtensionsParams {};
struct ReloadExtensionParams {
  std::string id;
};
struct TriggerExtensionActionParams {
  std::string id;
};

// The record, or the reader's message with its line and column.
template <class Record>
std::expected<Record, std::string> read(std::string_view text);

}  // namespace browser_tools::dispatcher::params
