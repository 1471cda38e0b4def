#pragma once
// DOM commands on backend node ids.

#include "cdp_client/session.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace cdp_client::dom {

// The "model" member of "DOM.getBoxModel" as Chrome sent it.
CdpTask<nlohmann::json> get_box_model(CdpSession session, std::int64_t backend_node_id);
CdpTask<void> set_file_input_files(CdpSession session, std::int64_t backend_node_id,
                                   std::vector<std::string> files);

}  // namespace cdp_client::dom
