#include "tools/screenshot/session_bus.hpp"

namespace corvane_client::tools::screenshot {

std::string take_error_text(DBusError& error) {
  std::string text = std::string(error.name ? error.name : "D-Bus error") + ": " +
                     (error.message ? error.message : "");
  dbus_error_free(&error);
  return text;
}

std::expected<SessionBus, std::string> SessionBus::connect() {
  dbus_threads_init_default();
  DBusError error;
  dbus_error_init(&error);
  SessionBus bus;
  bus.connection_.reset(dbus_bus_get_private(DBUS_BUS_SESSION, &error));
  if (!bus.connection_)
    return std::unexpected("cannot connect to the session bus: " + take_error_text(error));
  // A bus connection ends the whole process on disconnect unless told otherwise.
  dbus_connection_set_exit_on_disconnect(bus.connection_.get(), false);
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
  dbus_bus_add_match(connection_.get(), rule.c_str(), &error);
  if (dbus_error_is_set(&error)) return std::unexpected(take_error_text(error));
  return {};
}

std::expected<Message, std::string> SessionBus::next_message() {
  for (;;) {
    if (Message message{dbus_connection_pop_message(connection_.get())}) return message;
    if (!dbus_connection_read_write(connection_.get(), -1))
      return std::unexpected(std::string("the session bus connection closed"));
  }
}

std::string SessionBus::unique_name() const {
  return dbus_bus_get_unique_name(connection_.get());
}

}  // namespace corvane_client::tools::screenshot
