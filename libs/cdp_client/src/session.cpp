/*
 * Forwards commands and subscriptions to the connection that the sessions share. A browser session
 * sends without a session id; attaching to a target yields a CdpSession, which adds its id to each
 * command. Apart from attaching, the methods hand back the connection's own task or awaitable.
 */
#include "cdp_client/session.hpp"

#include "json_read.hpp"

namespace cdp_client {

using nlohmann::json;

CdpTask<json> BrowserSession::send_command(std::string method, json params) const {
  return connection->send_command(std::move(method), std::move(params));
}

// Reads the connection again after the wait, so this browser session must outlive the task.
CdpTask<CdpSession> BrowserSession::attach_to_target(std::string target_id) const {
  // In flat mode the target's messages travel over this same connection, marked with a session id,
  // instead of being wrapped inside other messages.
  json params = {{"flatten", true}, {"targetId", std::move(target_id)}};
  auto result = co_await send_command("Target.attachToTarget", std::move(params));
  if (!result) co_return std::unexpected(std::move(result.error()));
  auto* session_id = detail::text_member(*result, "sessionId");
  if (!session_id)
    co_return std::unexpected(CdpError::SessionNotFound{"No sessionId in attachToTarget response"});
  co_return CdpSession{*session_id, connection};
}

CdpTask<json> CdpSession::send_command(std::string method, json params) const {
  return connection->send_command(std::move(method), std::move(params), session_id);
}

CdpTask<RawMessage> CdpSession::send_command_raw(std::string method, json params) const {
  return connection->send_command_raw(std::move(method), std::move(params), session_id);
}

// Only the method name is handed on, not the session id; the two other subscriptions do the same.
boost::asio::awaitable<EventReceiver> CdpSession::subscribe_events(std::string method) const {
  return connection->subscribe_events(std::move(method));
}

boost::asio::awaitable<EventReceiver> CdpSession::subscribe_events_in_order(
    std::vector<std::string> methods) const {
  return connection->subscribe_events_in_order(std::move(methods));
}

boost::asio::awaitable<RawEventReceiver> CdpSession::subscribe_raw_events(std::string method) const {
  return connection->subscribe_raw_events(std::move(method));
}

}  // namespace cdp_client
