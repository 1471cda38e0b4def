/*
 * Each struct is the plain data one tool call carries, and a macro below gives it a
 * common::record::Traits specialisation with its name and a tuple of field entries. An entry ties
 * a JSON name to a member pointer and marks it required, optional or defaulted. The read template
 * at the end passes the parameters text to the common reader for the wanted record and yields
 * either the filled struct or a message, before a handler takes the struct by value. Defaults
 * stand both in the struct and in its field list, so a change to one needs the same change in the
 * other.
 */
#pragma once
// The parameter record of every browser tool but list_pages, read strictly by field name (or
// positionally from an array) from the request's parameters text. Each record's fields are
// listed once, below, for the reader, which checks that the list covers every member.

#include <common/record.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace browser_tools::dispatcher::params {

// pages and dialog
struct SelectPageParams {
  // The field is required, so this 0 only keeps the member initialised until the reader fills it.
  std::uint32_t page_id = 0;
};
struct NewPageParams {
  // Stays empty when the call names no URL, which a handler can tell apart from an empty string.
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
  // Repeated in the field list below; keep the two equal.
  std::uint64_t timeout_ms = 30000;
};
struct HandleDialogParams {
  // Listed as required: a call that leaves it out is refused instead of quietly counting as false.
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
// Not a tool's own record but the element type of FillFormParams::fields. It has its own field
// list so that the reader can handle the nested objects.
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
inline std::string default_format() { return "png"; }

struct EvaluateScriptParams {
  std::string expression;
};
struct TakeScreenshotParams {
  // Both this initialiser and the field list call default_format(), so the default is changed in
  // one place.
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
  // A missing list and an empty one look the same here, unlike the URL above, whose absence stays
  // visible.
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
// Every member is optional, so an empty object is accepted. Absence is kept apart from zero, which
// matters for latitude and longitude, where 0 is a real coordinate. The record also accepts one of
// a pair, such as a width with no height.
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
  // One string, not a list as in LighthouseAuditParams.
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
// Has no handler taking it, since dispatch answers list_extensions itself.
struct ListExtensionsParams {};
struct ReloadExtensionParams {
  std::string id;
};
struct TriggerExtensionActionParams {
  std::string id;
};

// Counts (indexes and sizes) are named like the reader's machine-sized unsigned integer.
inline constexpr std::string_view COUNT = "usize";

}  // namespace browser_tools::dispatcher::params

// Must be used at global scope, because it specialises a template of another namespace by its
// qualified name. #Name turns ClickParams into the text "ClickParams". The using directive lets
// entries name COUNT and default_format() without their namespace. With no entries the result is
// an empty tuple.
#define RECORD_FIELDS(Name, ...)                                           \
  template <>                                                              \
  struct common::record::Traits<browser_tools::dispatcher::params::Name> { \
    static constexpr std::string_view NAME = #Name;                        \
    static auto fields() {                                                 \
      using namespace browser_tools::dispatcher::params;                   \
      return std::tuple{__VA_ARGS__};                                      \
    }                                                                      \
  }

RECORD_FIELDS(SelectPageParams, required("page_id", &SelectPageParams::page_id));
RECORD_FIELDS(NewPageParams, optional("url", &NewPageParams::url));
RECORD_FIELDS(NavigatePageParams, required("url", &NavigatePageParams::url));
RECORD_FIELDS(ClosePageParams, required("page_id", &ClosePageParams::page_id));
// Entry order is also the order for the array form: [["Done"], 5000] sets texts, then timeout_ms.
// The default is spelled with the member's type, as a bare 30000 would be an int.
RECORD_FIELDS(WaitForParams, required("texts", &WaitForParams::texts),
              defaulted("timeout_ms", &WaitForParams::timeout_ms, std::uint64_t{30000}));
RECORD_FIELDS(HandleDialogParams, required("accept", &HandleDialogParams::accept),
              optional("text", &HandleDialogParams::text));

RECORD_FIELDS(ClickParams, required("uid", &ClickParams::uid));
RECORD_FIELDS(ClickAtParams, required("x", &ClickAtParams::x), required("y", &ClickAtParams::y));
// Swapping these two would reverse a drag whose uids come as an array.
RECORD_FIELDS(DragParams, required("from_uid", &DragParams::from_uid),
              required("to_uid", &DragParams::to_uid));
RECORD_FIELDS(FillParams, required("uid", &FillParams::uid), required("value", &FillParams::value));
RECORD_FIELDS(FormField, required("uid", &FormField::uid), required("value", &FormField::value));
RECORD_FIELDS(FillFormParams, required("fields", &FillFormParams::fields));
RECORD_FIELDS(HoverParams, required("uid", &HoverParams::uid));
RECORD_FIELDS(PressKeyParams, required("key", &PressKeyParams::key));
RECORD_FIELDS(TypeTextParams, required("text", &TypeTextParams::text));
RECORD_FIELDS(UploadFileParams, required("uid", &UploadFileParams::uid),
              required("files", &UploadFileParams::files));

RECORD_FIELDS(EvaluateScriptParams, required("expression", &EvaluateScriptParams::expression));
RECORD_FIELDS(TakeScreenshotParams, defaulted("format", &TakeScreenshotParams::format, default_format()),
              optional("quality", &TakeScreenshotParams::quality),
              defaulted("full_page", &TakeScreenshotParams::full_page, false),
              optional("uid", &TakeScreenshotParams::uid));
RECORD_FIELDS(TakeSnapshotParams, defaulted("verbose", &TakeSnapshotParams::verbose, false));
// COUNT sets the type name for these two; timeout_ms has the same C++ type but is a duration, so
// it goes without.
RECORD_FIELDS(ListConsoleMessagesParams,
              defaulted("page", &ListConsoleMessagesParams::page, std::uint64_t{1}, COUNT),
              defaulted("page_size", &ListConsoleMessagesParams::page_size, std::uint64_t{25}, COUNT));
RECORD_FIELDS(GetConsoleMessageParams, required("index", &GetConsoleMessageParams::index, COUNT));
RECORD_FIELDS(LighthouseAuditParams, optional("url", &LighthouseAuditParams::url),
              defaulted("categories", &LighthouseAuditParams::categories, std::vector<std::string>{}));

RECORD_FIELDS(ListNetworkRequestsParams, optional("url_filter", &ListNetworkRequestsParams::url_filter),
              optional("resource_type", &ListNetworkRequestsParams::resource_type),
              defaulted("page", &ListNetworkRequestsParams::page, std::uint64_t{1}, COUNT),
              defaulted("page_size", &ListNetworkRequestsParams::page_size, std::uint64_t{25}, COUNT));
RECORD_FIELDS(GetNetworkRequestParams, required("index", &GetNetworkRequestParams::index, COUNT));
// Add new fields at the end, since inserting one earlier would shift the later positions for calls
// that pass an array.
RECORD_FIELDS(EmulateParams, optional("device", &EmulateParams::device),
              optional("network", &EmulateParams::network),
              optional("cpu_throttling_rate", &EmulateParams::cpu_throttling_rate),
              optional("latitude", &EmulateParams::latitude),
              optional("longitude", &EmulateParams::longitude),
              optional("viewport_width", &EmulateParams::viewport_width),
              optional("viewport_height", &EmulateParams::viewport_height),
              optional("color_scheme", &EmulateParams::color_scheme));
RECORD_FIELDS(ResizePageParams, required("width", &ResizePageParams::width),
              required("height", &ResizePageParams::height));

RECORD_FIELDS(PerformanceStartTraceParams, optional("categories", &PerformanceStartTraceParams::categories));
// No entries, so the record has a name and an empty field tuple.
RECORD_FIELDS(PerformanceStopTraceParams);
RECORD_FIELDS(PerformanceAnalyzeInsightParams,
              required("index", &PerformanceAnalyzeInsightParams::index, COUNT));
RECORD_FIELDS(TakeMemorySnapshotParams);

RECORD_FIELDS(InstallExtensionParams, required("path", &InstallExtensionParams::path));
RECORD_FIELDS(UninstallExtensionParams, required("id", &UninstallExtensionParams::id));
RECORD_FIELDS(ListExtensionsParams);
RECORD_FIELDS(ReloadExtensionParams, required("id", &ReloadExtensionParams::id));
RECORD_FIELDS(TriggerExtensionActionParams, required("id", &TriggerExtensionActionParams::id));

#undef RECORD_FIELDS

namespace browser_tools::dispatcher::params {

// The record, or the reader's message with its line and column.
template <class Record>
std::expected<Record, std::string> read(std::string_view text) {
  // Needs the Traits of Record to be declared already, which is why this template follows the
  // lists.
  auto record = common::record::read<Record>(text);
  // Flattens the reader's error object to plain text, the error type that callers of this function
  // get.
  if (!record) return std::unexpected(record.error().text());
  // The two expected types differ in their error, so the value is moved into a new one, sparing a
  // copy of its strings and vectors.
  return std::move(*record);
}

}  // namespace browser_tools::dispatcher::params
