/*
 * Lists, creates and closes targets through the browser session. Listing turns the answer into
 * TargetInfo records by way of the field table below, while creating reads a single id and closing
 * reads nothing from the answer.
 */
#include "cdp_client/target.hpp"

#include "json_read.hpp"
#include "send_void.hpp"

#include "common/record.hpp"

// Has to stand before the read in get_targets, since a specialization must be declared before its
// first use.
template <>
struct common::record::Traits<cdp_client::TargetInfo> {
  static constexpr std::string_view NAME = "TargetInfo";
  static auto fields() {
    using cdp_client::TargetInfo;
    // Pairs each JSON key with the field it fills; only "browserContextId" is declared optional.
    return std::tuple{required("targetId", &TargetInfo::target_id),
                      required("type", &TargetInfo::type),
                      required("title", &TargetInfo::title),
                      required("url", &TargetInfo::url),
                      required("attached", &TargetInfo::attached),
                      optional("browserContextId", &TargetInfo::browser_context_id)};
  }
};

namespace cdp_client::target {

using nlohmann::json;

CdpTask<std::vector<TargetInfo>> get_targets(BrowserSession browser) {
  auto result = co_await browser.send_command("Target.getTargets", json::object());
  if (!result) co_return std::unexpected(std::move(result.error()));
  // An absent "targetInfos" reaches the reader as an empty array, but one of another type is
  // passed on as it stands. A read error becomes ParseFailed with the reader's message.
  auto targets = common::record::read<std::vector<TargetInfo>>(detail::list_member(*result, "targetInfos"));
  if (!targets) co_return std::unexpected(CdpError::ParseFailed{targets.error().message});
  co_return std::move(*targets);
}

CdpTask<std::string> create_target(BrowserSession browser, std::string url, bool background) {
  json params = {{"background", background}, {"url", std::move(url)}};
  auto result = co_await browser.send_command("Target.createTarget", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto* target_id = detail::text_member(*result, "targetId");
  // An answer without a text "targetId" is an error, as the caller could not address the new
  // target.
  if (!target_id) co_return std::unexpected(CdpError::TargetNotFound{"No targetId in createTarget response"});
  co_return *target_id;
}

// Success means the command brought no error; the content of the answer is not looked at.
CdpTask<void> close_target(BrowserSession browser, std::string target_id) {
  return detail::send_void(std::move(browser), "Target.closeTarget", {{"targetId", std::move(target_id)}});
}

}  // namespace cdp_client::target
