#pragma once
// For commands whose result is not read: only their errors matter.

#include "cdp_client/session.hpp"

namespace cdp_client::detail {

template <class Session>
CdpTask<void> send_void(Session session, std::string method, nlohmann::json params) {
  auto result = co_await session.send_command(std::move(method), std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  co_return CdpResult<void>{};
}

}  // namespace cdp_client::detail
