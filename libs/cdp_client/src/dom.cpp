/*
 * Wraps two DOM commands of the Chrome DevTools Protocol, each addressing a node by its backend
 * id. One waits for the reply and unpacks it, the other hands its whole exchange to the shared
 * helper for commands without a result.
 */
#include "cdp_client/dom.hpp"

#include "json_read.hpp"
#include "send_void.hpp"

namespace cdp_client::dom {

using nlohmann::json;

CdpTask<json> get_box_model(CdpSession session, std::int64_t backend_node_id) {
  json params = {{"backendNodeId", backend_node_id}};
  auto result = co_await session.send_command("DOM.getBoxModel", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto* model = detail::member(*result, "model");
  if (!model)
    co_return std::unexpected(
        CdpError::ElementNotFound{fmt::format("No box model for node {}", backend_node_id)});
  // Reached only when the command succeeded and its reply held a "model" member, which is copied
  // out whole.
  co_return *model;
}

CdpTask<void> set_file_input_files(CdpSession session, std::int64_t backend_node_id,
                                   std::vector<std::string> files) {
  return detail::send_void(std::move(session), "DOM.setFileInputFiles",
                           {{"backendNodeId", backend_node_id}, {"files", std::move(files)}});
}

}  // namespace cdp_client::dom
