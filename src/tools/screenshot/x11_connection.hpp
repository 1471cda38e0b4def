#pragma once
#include <xcb/xcb.h>

#include <cstdlib>
#include <expected>
#include <memory>
#include <string>

namespace corvane_client::tools::screenshot {

// One connection to the X server named by DISPLAY, closed when dropped.
class X11Connection {
 public:
  static std::expected<X11Connection, std::string> open();

  xcb_connection_t* get() const { return connection_.get(); }
  // The default screen of the display name, whose root window holds the desktop.
  const xcb_screen_t& screen() const { return *screen_; }

 private:
  struct Close {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
  };
  std::unique_ptr<xcb_connection_t, Close> connection_;
  const xcb_screen_t* screen_ = nullptr;
};

// A server reply, freed when dropped.
template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
XcbReply<Reply> take_reply(Reply* reply) {
  return XcbReply<Reply>(reply, &std::free);
}

// "X error 8 (BadMatch)" for the error the server answered, freeing it; a null error means
// the reply never came because the connection broke.
std::string describe_x_error(xcb_generic_error_t* error);

}  // namespace corvane_client::tools::screenshot
