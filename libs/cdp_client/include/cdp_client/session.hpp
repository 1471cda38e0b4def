#pragma once
// The two handles through which DevTools commands are sent: BrowserSession for browser-level
// commands, CdpSession for the commands of one attached page.

#include "cdp_client/connection.hpp"

namespace cdp_client {

class CdpSession;

struct BrowserSession {
  CdpTask<nlohmann::json> send_command(std::string method, nlohmann::json params) const;
  // "Target.attachToTarget" in flat mode: the page's traffic shares this connection.
  CdpTask<CdpSession> attach_to_target(std::string target_id) const;

  std::shared_ptr<CdpConnection> connection;
};

struct CdpSession {
  CdpTask<nlohmann::json> send_command(std::string method, nlohmann::json params) const;
  CdpTask<RawMessage> send_command_raw(std::string method, nlohmann::json params) const;
  // Not filtered by session: compare the message's "sessionId" to keep only this page's.
  boost::asio::awaitable<EventReceiver> subscribe_events(std::string method) const;
  boost::asio::awaitable<EventReceiver> subscribe_events_in_order(std::vector<std::string> methods) const;
  boost::asio::awaitable<RawEventReceiver> subscribe_raw_events(std::string method) const;

  std::string session_id;
  std::shared_ptr<CdpConnection> connection;
};

}  // namespace cdp_client
