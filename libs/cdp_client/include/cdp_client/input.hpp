#pragma once
// Synthetic mouse and keyboard input. Elements are addressed by backend DOM node id;
// coordinates are CSS pixels in the viewport.

#include "cdp_client/session.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cdp_client::input {

struct Point {
  double x;
  double y;
};

CdpTask<void> focus_element(CdpSession session, std::int64_t backend_node_id);
// Scrolls the element into view, then averages the corners of its content quad.
CdpTask<Point> get_element_center(CdpSession session, std::int64_t backend_node_id);
CdpTask<void> click(CdpSession session, double x, double y, std::string button);
CdpTask<void> mouse_move(CdpSession session, double x, double y);
CdpTask<void> drag(CdpSession session, double start_x, double start_y, double end_x, double end_y);
// `key` is a key name ("Enter", "ArrowLeft", "a", ...); modifiers: 1 Alt, 2 Control,
// 4 Meta, 8 Shift.
CdpTask<void> press_key(CdpSession session, std::string key, std::uint32_t modifiers);
// Each character (Unicode scalar value) arrives once, with key-down and key-up around it.
CdpTask<void> type_text(CdpSession session, std::string text);

// The numbers at `start` and every second position after it (0: x values, 1: y values);
// entries that are not numbers are skipped.
std::vector<double> quad_axis_values(const nlohmann::json& quad, std::size_t start);

}  // namespace cdp_client::input
