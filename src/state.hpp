#pragma once
// The connection state shared by the status window and the server session.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>

namespace corvane_client {

inline constexpr std::string_view DEFAULT_SERVER_URL = "https://bridge.corvane.io";
// The only pause of the client core: after each session end and between connection attempts.
inline constexpr std::chrono::seconds RECONNECT_DELAY{3};

}  // namespace corvane_client

namespace corvane_client::state {

struct Connecting {
  bool operator==(const Connecting&) const = default;
};
struct WaitingForUser {
  std::string pin;
  std::string client_id;
  bool operator==(const WaitingForUser&) const = default;
};
struct Connected {
  std::string pin;
  bool operator==(const Connected&) const = default;
};
struct Disconnected {
  std::string reason;
  bool operator==(const Disconnected&) const = default;
};

using ConnectionState = std::variant<Connecting, WaitingForUser, Connected, Disconnected>;

struct AppState {
  ConnectionState connection = Connecting{};
  std::string server_url{DEFAULT_SERVER_URL};
  bool browser_available = false;
};

// AppState behind its one blocking mutex; shared by reference count.
struct SharedState {
  std::mutex mutex;
  AppState value;
};
using StateHandle = std::shared_ptr<SharedState>;

// The held lock and the state it guards. Hold it only to copy or replace a field.
struct StateGuard {
  std::unique_lock<std::mutex> lock;
  AppState& state;
};

StateHandle make_state();
StateGuard lock_state(const StateHandle& shared);
void set_connection(const StateHandle& shared, ConnectionState connection);
AppState snapshot(const StateHandle& shared);

}  // namespace corvane_client::state
