/*
 * Drives one page by sending commands through its session and reading what matters from the
 * answers. A failed command passes its error on unchanged. Some failures arrive inside an answer
 * that itself succeeded, so evaluate, navigate and capture_screenshot also inspect the result.
 * Both history moves share one helper, which first asks for the history and then jumps to an entry
 * by its id.
 */
#include "cdp_client/page.hpp"

#include "json_read.hpp"

namespace cdp_client {

using nlohmann::json;

CdpTask<json> CdpPage::evaluate(std::string expression) const {
  // With returnByValue the answer carries the value itself as JSON, not a handle to an object in
  // the page; awaitPromise makes Chrome answer with what a promise settles to.
  json params = {{"awaitPromise", true}, {"expression", std::move(expression)}, {"returnByValue", true}};
  auto result = co_await session.send_command("Runtime.evaluate", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  // A script that throws still gets a normal answer, so this must be looked at before "result".
  if (auto* details = detail::member(*result, "exceptionDetails")) {
    auto* text = detail::text_member(*details, "text");
    co_return std::unexpected(CdpError::EvaluationFailed{text ? *text : "Unknown error"});
  }
  auto* remote_object = detail::member(*result, "result");
  // A script yielding undefined has no "value" member, so the caller gets null for it, just as for
  // a real null.
  auto* value = remote_object ? detail::member(*remote_object, "value") : nullptr;
  co_return value ? *value : json(nullptr);
}

CdpTask<void> CdpPage::navigate(std::string target_url) {
  // Copied, not moved, since the address is needed again once the answer is in.
  json params = {{"url", target_url}};
  auto result = co_await session.send_command("Page.navigate", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  if (auto* error_text = detail::text_member(*result, "errorText"); error_text && !error_text->empty())
    co_return std::unexpected(CdpError::NavigationFailed{*error_text});
  // Set only after success, so a failed navigation keeps the old address. This writes to the page
  // after a suspension: the page must outlive the task.
  url = std::move(target_url);
  co_return CdpResult<void>{};
}

CdpTask<void> CdpPage::reload() const {
  auto result = co_await session.send_command("Page.reload", json::object());
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return CdpResult<void>{};
}

namespace {

// Moves `step` entries through the page's history; nothing at either end.
CdpTask<void> move_in_history(CdpSession session, int step) {
  auto history = co_await session.send_command("Page.getNavigationHistory", json::object());
  if (!history) co_return std::unexpected(std::move(history.error()));
  auto* index_member = detail::member(*history, "currentIndex");
  // A missing or mistyped index counts as 0, the first entry.
  const std::int64_t current = index_member ? detail::as_int64(*index_member).value_or(0) : 0;
  const json& entries = detail::list_member(*history, "entries");
  // list_member replaces only an absent list, so a member of another type is counted as empty
  // here. With 3 entries, step +1 stops at index 2 (2 >= 3 - 1) and step -1 stops at index 0 (0 <
  // 1).
  const auto count = entries.is_array() ? static_cast<std::int64_t>(entries.size()) : 0;
  // Whether current + step is an index of the list, asked without forming a sum that could
  // overflow at the ends of the 64-bit range.
  if (current < -step || current >= count - step) co_return CdpResult<void>{};
  auto* id_member = detail::member(entries[current + step], "id");
  auto id = id_member ? detail::as_int64(*id_member) : std::nullopt;
  // An entry without an integer id ends as success without moving, like either end of the history.
  if (!id) co_return CdpResult<void>{};

  json params = {{"entryId", *id}};
  auto moved = co_await session.send_command("Page.navigateToHistoryEntry", std::move(params));
  if (!moved) co_return std::unexpected(std::move(moved.error()));
  co_return CdpResult<void>{};
}

}  // namespace

// The helper takes its own copy of the session, so the task does not refer back to this page.
CdpTask<void> CdpPage::go_back() const { return move_in_history(session, -1); }

CdpTask<void> CdpPage::go_forward() const { return move_in_history(session, +1); }

CdpTask<std::string> CdpPage::capture_screenshot(std::string format, std::optional<std::uint32_t> quality,
                                                 std::optional<json> clip,
                                                 bool capture_beyond_viewport) const {
  json params = {{"captureBeyondViewport", capture_beyond_viewport}, {"format", std::move(format)}};
  // Options not given are left out of the command, which leaves the choice to Chrome.
  if (quality) params["quality"] = *quality;
  if (clip) params["clip"] = std::move(*clip);
  auto result = co_await session.send_command("Page.captureScreenshot", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto* data = detail::text_member(*result, "data");
  if (!data) co_return std::unexpected(CdpError::ScreenshotFailed{"No data in response"});
  // The image stays in the base64 text Chrome sends; decoding is up to the caller.
  co_return *data;
}

}  // namespace cdp_client
