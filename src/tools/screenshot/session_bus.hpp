#pragma once
// A private connection to the D-Bus session bus with the few calls the desktop screenshot
// services need.
#include <dbus/dbus.h>

#include <expected>
#include <memory>
#include <string>

namespace corvane_client::tools::screenshot {

struct MessageUnref {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class SessionBus {
 public:
  static std::expected<SessionBus, std::string> connect();

  // Sends a method call and waits for its reply; an error reply becomes its name and text.
  std::expected<Message, std::string> call(DBusMessage* method_call);
  // Asks the bus to deliver signals matching `rule` to this connection.
  std::expected<void, std::string> add_match(const std::string& rule);
  // The next incoming message, waiting for one; an error once the connection has closed.
  std::expected<Message, std::string> next_message();

  // This connection's unique bus name, ":1.42" for example.
  std::string unique_name() const;

 private:
  struct Close {
    void operator()(DBusConnection* connection) const {
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
  };
  std::unique_ptr<DBusConnection, Close> connection_;
};

// "org.freedesktop.DBus.Error.ServiceUnknown: The name ... was not provided", freeing it.
std::string take_error_text(DBusError& error);

}  // namespace corvane_client::tools::screenshot
