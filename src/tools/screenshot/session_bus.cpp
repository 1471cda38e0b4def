/*
 * Opens a private connection to the session bus and turns libdbus's error structs into
 * std::expected results. connect() finds the address, opens the socket and registers with the bus;
 * the other methods work on the connection it stored, so they need an object that came from it.
 * Replies and signals are handed out as owning Message pointers.
 */
#include "tools/screenshot/session_bus.hpp"

#include <cstdlib>

namespace corvane_client::tools::screenshot {

std::string take_error_text(DBusError& error) {
  std::string text =
      std::string(error.name ? error.name : "D-Bus error") + ": " + (error.message ? error.message : "");
  // Comes last because it releases the name and message strings that the text is built from.
  dbus_error_free(&error);
  return text;
}

namespace {

// Read afresh for every connection: libdbus's own lookup keeps the first address it saw for the
// life of the process, and may start a bus daemon when it finds none.
std::expected<std::string, std::string> session_bus_address() {
  // An empty variable counts as unset. With only XDG_RUNTIME_DIR=/run/user/1000 the result is
  // "unix:path=/run/user/1000/bus".
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    return std::string("unix:path=") + runtime + "/bus";
  return std::unexpected(
      std::string("cannot find the session bus: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR are not set"));
}

}  // namespace

std::expected<SessionBus, std::string> SessionBus::connect() {
  dbus_threads_init_default();
  auto address = session_bus_address();
  if (!address) return std::unexpected(address.error());
  DBusError error;
  dbus_error_init(&error);
  SessionBus bus;
  bus.connection_.reset(dbus_connection_open_private(address->c_str(), &error));
  // Opening a private connection does not introduce it to the bus; registering does, and the bus
  // assigns the unique name in its answer.
  if (!bus.connection_ || !dbus_bus_register(bus.connection_.get(), &error))
    return std::unexpected("cannot connect to the session bus: " + take_error_text(error));
  return bus;
}

std::expected<Message, std::string> SessionBus::call(DBusMessage* method_call) {
  DBusError error;
  dbus_error_init(&error);
  Message reply(dbus_connection_send_with_reply_and_block(connection_.get(), method_call,
                                                          DBUS_TIMEOUT_USE_DEFAULT, &error));
  if (!reply) return std::unexpected(take_error_text(error));
  return reply;
}

std::expected<void, std::string> SessionBus::add_match(const std::string& rule) {
  DBusError error;
  dbus_error_init(&error);
  // Passing an error makes libdbus wait for the bus's answer, so a malformed rule is reported
  // here.
  dbus_bus_add_match(connection_.get(), rule.c_str(), &error);
  if (dbus_error_is_set(&error)) return std::unexpected(take_error_text(error));
  return {};
}

std::expected<Message, std::string> SessionBus::next_message() {
  for (;;) {
    // The queue is emptied before waiting, since signals may have arrived while call() was blocked
    // on a reply. Reading first could wait without limit (-1) for a message already received.
    if (Message message{dbus_connection_pop_message(connection_.get())}) return message;
    if (!dbus_connection_read_write(connection_.get(), -1))
      return std::unexpected(std::string("the session bus connection closed"));
  }
}

std::string SessionBus::unique_name() const { return dbus_bus_get_unique_name(connection_.get()); }

}  // namespace corvane_client::tools::screenshot
