/*
 * Describes the parameter records of the browser tools as field tables and turns a call's
 * parameter text into one of those records. Each RECORD line specialises common::record::Traits
 * for one struct, pairing external field names with member pointers and saying whether a field is
 * required, optional or defaulted. The read template at the end hands the text to
 * common::record::read, which works from those tables, and reduces a failure to plain text. The
 * tables have to come before the instantiations, because a specialisation must be declared before
 * anything instantiates the primary template for that type.
 */
#include <browser_tools/dispatcher/params.hpp>

#include <common/record.hpp>

#include <tuple>

namespace browser_tools::dispatcher::params {

// Supplies the default for the format field of TakeScreenshotParams below, so a screenshot call
// that names no format is read as "png".
std::string default_format() { return "png"; }

}  // namespace browser_tools::dispatcher::params

namespace common::record {

using namespace browser_tools::dispatcher::params;

// Counts (indexes and sizes) are named like the reader's machine-sized unsigned integer.
constexpr std::string_view COUNT = "usize";

// Must be expanded inside common::record, where Traits is being specialised. The name is the bare
// struct name made into a string, so renaming a struct also changes Traits::name. The field list
// may be left out, in which case fields() returns an empty tuple. A member missing from the list
// has no entry in fields(), so adding one to a struct also means adding it here.
#define RECORD(Name, ...)                                      \
  template <>                                                  \
  struct Traits<Name> {                                        \
    static constexpr std::string_view name = #Name;            \
    static auto fields() { return std::tuple{__VA_ARGS__}; }   \
  }

RECORD(SelectPageParams, required("page_id", &SelectPageParams::page_id));
RECORD(NewPageParams, optional("url", &NewPageParams::url));
RECORD(NavigatePageParams, required("url", &NavigatePageParams::url));
RECORD(ClosePageParams, required("page_id", &ClosePageParams::page_id));
// The default wait is 30000 ms, that is 30 seconds. The literal is spelled as std::uint64_t
// because a plain 30000 would be deduced as int.
RECORD(WaitForParams, required("texts", &WaitForParams::texts),
       defaulted("timeout_ms", &WaitForParams::timeout_ms, std::uint64_t{30000}));
// The two entries are independent: this table does not tie text to accept, so a text can arrive
// together with accept set to false.
RECORD(HandleDialogParams, required("accept", &HandleDialogParams::accept),
       optional("text", &HandleDialogParams::text));

RECORD(ClickParams, required("uid", &ClickParams::uid));
RECORD(ClickAtParams, required("x", &ClickAtParams::x), required("y", &ClickAtParams::y));
RECORD(DragParams, required("from_uid", &DragParams::from_uid),
       required("to_uid", &DragParams::to_uid));
RECORD(FillParams, required("uid", &FillParams::uid), required("value", &FillParams::value));
RECORD(FormField, required("uid", &FormField::uid), required("value", &FormField::value));
RECORD(FillFormParams, required("fields", &FillFormParams::fields));
RECORD(HoverParams, required("uid", &HoverParams::uid));
RECORD(PressKeyParams, required("key", &PressKeyParams::key));
RECORD(TypeTextParams, required("text", &TypeTextParams::text));
RECORD(UploadFileParams, required("uid", &UploadFileParams::uid),
       required("files", &UploadFileParams::files));

RECORD(EvaluateScriptParams, required("expression", &EvaluateScriptParams::expression));
// Format and full_page have fixed defaults and hold a value even when the caller leaves them out,
// while quality and uid are optional, so the tool can tell that they were not given.
RECORD(TakeScreenshotParams, defaulted("format", &TakeScreenshotParams::format, default_format()),
       optional("quality", &TakeScreenshotParams::quality),
       defaulted("full_page", &TakeScreenshotParams::full_page, false),
       optional("uid", &TakeScreenshotParams::uid));
RECORD(TakeSnapshotParams, defaulted("verbose", &TakeSnapshotParams::verbose, false));
// A call without arguments asks for page 1 with 25 messages. COUNT marks both fields as counts, as
// it does for the index fields further down; timeout_ms above is also a std::uint64_t but is
// passed without it.
RECORD(ListConsoleMessagesParams,
       defaulted("page", &ListConsoleMessagesParams::page, std::uint64_t{1}, COUNT),
       defaulted("page_size", &ListConsoleMessagesParams::page_size, std::uint64_t{25}, COUNT));
RECORD(GetConsoleMessageParams, required("index", &GetConsoleMessageParams::index, COUNT));
// Leaving out categories gives an empty list, so the tool sees no difference between an absent
// list and an explicitly empty one.
RECORD(LighthouseAuditParams, optional("url", &LighthouseAuditParams::url),
       defaulted("categories", &LighthouseAuditParams::categories, std::vector<std::string>{}));

RECORD(ListNetworkRequestsParams, optional("url_filter", &ListNetworkRequestsParams::url_filter),
       optional("resource_type", &ListNetworkRequestsParams::resource_type),
       defaulted("page", &ListNetworkRequestsParams::page, std::uint64_t{1}, COUNT),
       defaulted("page_size", &ListNetworkRequestsParams::page_size, std::uint64_t{25}, COUNT));
RECORD(GetNetworkRequestParams, required("index", &GetNetworkRequestParams::index, COUNT));
// Every field is optional, so an empty object names no setting at all. The table does not pair
// latitude with longitude or width with height; one can be present without the other, and the code
// that uses the record has to deal with that.
RECORD(EmulateParams, optional("device", &EmulateParams::device),
       optional("network", &EmulateParams::network),
       optional("cpu_throttling_rate", &EmulateParams::cpu_throttling_rate),
       optional("latitude", &EmulateParams::latitude),
       optional("longitude", &EmulateParams::longitude),
       optional("viewport_width", &EmulateParams::viewport_width),
       optional("viewport_height", &EmulateParams::viewport_height),
       optional("color_scheme", &EmulateParams::color_scheme));
RECORD(ResizePageParams, required("width", &ResizePageParams::width),
       required("height", &ResizePageParams::height));

// Unlike the audit's categories, these are optional without a default, so an absent list stays
// distinct from an empty one when it is passed on to start_tracing.
RECORD(PerformanceStartTraceParams, optional("categories", &PerformanceStartTraceParams::categories));
// A record without fields still needs its Traits, since read is instantiated for it like for the
// others.
RECORD(PerformanceStopTraceParams);
// Only the shape is described here. The range is checked by performance_analyze_insight, where the
// index counts from zero: with 3 insights available, 2 is the last one accepted and 3 is answered
// as not found.
RECORD(PerformanceAnalyzeInsightParams,
       required("index", &PerformanceAnalyzeInsightParams::index, COUNT));
RECORD(TakeMemorySnapshotParams);

RECORD(InstallExtensionParams, required("path", &InstallExtensionParams::path));
RECORD(UninstallExtensionParams, required("id", &UninstallExtensionParams::id));
RECORD(ListExtensionsParams);
RECORD(ReloadExtensionParams, required("id", &ReloadExtensionParams::id));
RECORD(TriggerExtensionActionParams, required("id", &TriggerExtensionActionParams::id));

#undef RECORD

}  // namespace common::record

namespace browser_tools::dispatcher::params {

// The template body lives in this source file, so other source files can link only against the
// instantiations listed below. A new parameter struct needs both a RECORD line and an
// instantiation line; without the latter, its callers fail at link time.
template <class Record>
std::expected<Record, std::string> read(std::string_view text) {
  // The full qualification selects the general reader rather than this function template, which
  // has the same name.
  auto record = common::record::read<Record>(text);
  if (!record) return std::unexpected(record.error().text());
  // Moves the record out of the local result, so strings and lists read from the text are not
  // copied again.
  return std::move(*record);
}

// Record is not written out in these lines: the compiler deduces it from the return type, so
// std::expected<SelectPageParams, std::string> instantiates read<SelectPageParams>.
template std::expected<SelectPageParams, std::string> read(std::string_view);
template std::expected<NewPageParams, std::string> read(std::string_view);
template std::expected<NavigatePageParams, std::string> read(std::string_view);
template std::expected<ClosePageParams, std::string> read(std::string_view);
template std::expected<WaitForParams, std::string> read(std::string_view);
template std::expected<HandleDialogParams, std::string> read(std::string_view);
template std::expected<ClickParams, std::string> read(std::string_view);
template std::expected<ClickAtParams, std::string> read(std::string_view);
template std::expected<DragParams, std::string> read(std::string_view);
template std::expected<FillParams, std::string> read(std::string_view);
template std::expected<FormField, std::string> read(std::string_view);
template std::expected<FillFormParams, std::string> read(std::string_view);
template std::expected<HoverParams, std::string> read(std::string_view);
template std::expected<PressKeyParams, std::string> read(std::string_view);
template std::expected<TypeTextParams, std::string> read(std::string_view);
template std::expected<UploadFileParams, std::string> read(std::string_view);
template std::expected<EvaluateScriptParams, std::string> read(std::string_view);
template std::expected<TakeScreenshotParams, std::string> read(std::string_view);
template std::expected<TakeSnapshotParams, std::string> read(std::string_view);
template std::expected<ListConsoleMessagesParams, std::string> read(std::string_view);
template std::expected<GetConsoleMessageParams, std::string> read(std::string_view);
template std::expected<LighthouseAuditParams, std::string> read(std::string_view);
template std::expected<ListNetworkRequestsParams, std::string> read(std::string_view);
template std::expected<GetNetworkRequestParams, std::string> read(std::string_view);
template std::expected<EmulateParams, std::string> read(std::string_view);
template std::expected<ResizePageParams, std::string> read(std::string_view);
template std::expected<PerformanceStartTraceParams, std::string> read(std::string_view);
template std::expected<PerformanceStopTraceParams, std::string> read(std::string_view);
template std::expected<PerformanceAnalyzeInsightParams, std::string> read(std::string_view);
template std::expected<TakeMemorySnapshotParams, std::string> read(std::string_view);
template std::expected<InstallExtensionParams, std::string> read(std::string_view);
template std::expected<UninstallExtensionParams, std::string> read(std::string_view);
template std::expected<ListExtensionsParams, std::string> read(std::string_view);
template std::expected<ReloadExtensionParams, std::string> read(std::string_view);
template std::expected<TriggerExtensionActionParams, std::string> read(std::string_view);

}  // namespace browser_tools::dispatcher::params
