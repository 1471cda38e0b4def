/*
 * Turns a CdpError into one line of readable text. The error holds a variant of failure kinds;
 * text() visits it with a function object whose overloads each phrase one kind, mostly a fixed
 * prefix followed by the details that kind carries.
 */
#include "cdp_client/error.hpp"

namespace cdp_client {

namespace {

// std::visit needs an overload that accepts each alternative of the variant, so a kind added to
// CdpError without one here stops the build.
struct Render {
  std::string operator()(const CdpError::ConnectionFailed& e) const {
    return fmt::format("WebSocket connection failed: {}", e.message);
  }
  std::string operator()(const CdpError::ConnectionClosed&) const {
    return "WebSocket connection closed unexpectedly";
  }
  std::string operator()(const CdpError::SendFailed& e) const {
    return fmt::format("Failed to send CDP command: {}", e.message);
  }
  // With 5000 milliseconds and the method "Page.enable" this reads "CDP command timed out after
  // 5000ms: Page.enable".
  std::string operator()(const CdpError::Timeout& e) const {
    return fmt::format("CDP command timed out after {}ms: {}", e.milliseconds, e.method);
  }
  std::string operator()(const CdpError::Protocol& e) const {
    return fmt::format("CDP protocol error (code {}): {}", e.code, e.message);
  }
  std::string operator()(const CdpError::ParseFailed& e) const {
    return fmt::format("Failed to parse CDP response: {}", e.message);
  }
  std::string operator()(const CdpError::SessionNotFound& e) const {
    return fmt::format("Session not found: {}", e.message);
  }
  std::string operator()(const CdpError::PageNotFound& e) const {
    return fmt::format("Page not found: {}", e.message);
  }
  std::string operator()(const CdpError::LaunchFailed& e) const {
    return fmt::format("Browser launch failed: {}", e.message);
  }
  std::string operator()(const CdpError::ExecutableNotFound&) const {
    return "Chrome executable not found. Provide --executable-path or install Chrome";
  }
  std::string operator()(const CdpError::TargetNotFound& e) const {
    return fmt::format("Target not found: {}", e.message);
  }
  std::string operator()(const CdpError::NavigationFailed& e) const {
    return fmt::format("Navigation failed: {}", e.message);
  }
  std::string operator()(const CdpError::EvaluationFailed& e) const {
    return fmt::format("JavaScript evaluation failed: {}", e.message);
  }
  std::string operator()(const CdpError::ScreenshotFailed& e) const {
    return fmt::format("Screenshot failed: {}", e.message);
  }
  std::string operator()(const CdpError::ElementNotFound& e) const {
    return fmt::format("Element not found for uid: {}", e.message);
  }
  // No prefix is added, so the message has to make sense on its own.
  std::string operator()(const CdpError::Other& e) const { return e.message; }
};

}  // namespace

// Builds a new string on each call and leaves the error unchanged.
std::string CdpError::text() const { return std::visit(Render{}, value); }

}  // namespace cdp_client
