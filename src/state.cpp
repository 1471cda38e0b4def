#include "state.hpp"

namespace corvane_client::state {

StateHandle make_state() { return std::make_shared<SharedState>(); }

StateGuard lock_state(const StateHandle& shared) {
  return StateGuard{std::unique_lock(shared->mutex), shared->value};
}

void set_connection(const StateHandle& shared, ConnectionState connection) {
  auto guard = lock_state(shared);
  guard.state.connection = std::move(connection);
}

AppState snapshot(const StateHandle& shared) {
  auto guard = lock_state(shared);
  return guard.state;
}

}  // namespace corvane_client::state
