/*
 * Gives the client's operations one error type: a variant with one small struct for each kind of
 * failure, wrapped by the result and task aliases. Callers branch on the kind through is() or
 * get_if(), while streams and fmt both print what text() returns. A kind's number is its position
 * in the variant, so inserting one in the middle renumbers those after it.
 */
#pragma once
// The one error type of the DevTools client. Callers show it only through text().

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <variant>

namespace cdp_client {

class CdpError {
 public:
  struct ConnectionFailed {
    std::string message;
  };
  struct ConnectionClosed {};
  struct SendFailed {
    std::string message;
  };
  struct Timeout {
    std::uint64_t milliseconds;
    std::string method;
  };
  struct Protocol {
    std::int64_t code;
    std::string message;
  };
  struct ParseFailed {
    std::string message;
  };
  struct SessionNotFound {
    std::string message;
  };
  struct PageNotFound {
    std::string message;
  };
  struct LaunchFailed {
    std::string message;
  };
  struct ExecutableNotFound {};
  struct TargetNotFound {
    std::string message;
  };
  struct NavigationFailed {
    std::string message;
  };
  struct EvaluationFailed {
    std::string message;
  };
  struct ScreenshotFailed {
    std::string message;
  };
  struct ElementNotFound {
    std::string message;
  };
  struct Other {
    std::string message;
  };

  // The variant index is the error's kind number.
  using Variant =
      std::variant<ConnectionFailed, ConnectionClosed, SendFailed, Timeout, Protocol, ParseFailed,
                   SessionNotFound, PageNotFound, LaunchFailed, ExecutableNotFound, TargetNotFound,
                   NavigationFailed, EvaluationFailed, ScreenshotFailed, ElementNotFound, Other>;

  // Left implicit so that a kind such as Timeout{500, "Page.reload"} converts wherever a CdpError
  // is expected. The constraint rejects types the variant cannot be built from.
  template <class Kind>
  requires std::is_constructible_v<Variant, Kind> CdpError(Kind kind) : value(std::move(kind)) {}

  std::string text() const;

  template <class Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value);
  }
  // Null when the error is of another kind; otherwise it points into this error and must not
  // outlive it.
  template <class Kind>
  const Kind* get_if() const {
    return std::get_if<Kind>(&value);
  }

  Variant value;
};

inline std::ostream& operator<<(std::ostream& out, const CdpError& error) { return out << error.text(); }

// Every waiting operation of the client yields its value or a CdpError.
template <class T>
using CdpResult = std::expected<T, CdpError>;
// A failure arrives as a value, so the result of co_await has to be checked before it is used.
template <class T>
using CdpTask = boost::asio::awaitable<CdpResult<T>>;

}  // namespace cdp_client

// Parsing is inherited from the string view formatter, so width and alignment such as {:>40} work
// on errors too.
template <>
struct fmt::formatter<cdp_client::CdpError> : fmt::formatter<std::string_view> {
  auto format(const cdp_client::CdpError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.text(), ctx);
  }
};
