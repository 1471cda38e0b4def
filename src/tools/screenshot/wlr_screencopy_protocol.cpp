/*
 * Describes the screen-copy manager and frame objects to libwayland as tables and sends their
 * requests. A message's row in its table is its opcode on the wire, so the rows, the opcode enums
 * and the fields of ScreencopyFrameListener must keep the same order.
 */
#include "tools/screenshot/wlr_screencopy_protocol.hpp"

namespace corvane_client::tools::screenshot {
namespace {

// Argument interfaces for each message; null for arguments that are not objects.
const wl_interface* no_objects[] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// One entry per signature letter: "nio" is the new frame, an integer and the output.
const wl_interface* capture_output_types[] = {&zwlr_screencopy_frame_v1_interface, nullptr,
                                              &wl_output_interface};
const wl_interface* capture_output_region_types[] = {
    &zwlr_screencopy_frame_v1_interface, nullptr, &wl_output_interface, nullptr, nullptr, nullptr, nullptr};
const wl_interface* buffer_types[] = {&wl_buffer_interface};

const wl_message manager_requests[] = {
    {"capture_output", "nio", capture_output_types},
    {"capture_output_region", "nioiiii", capture_output_region_types},
    {"destroy", "", no_objects},
};

const wl_message frame_requests[] = {
    {"copy", "o", buffer_types},
    {"destroy", "", no_objects},
    {"copy_with_damage", "2o", buffer_types},
};

// A leading digit in a signature is the version that introduced the message: damage needs 2,
// linux_dmabuf and buffer_done need 3.
const wl_message frame_events[] = {
    {"buffer", "uuuu", no_objects},   {"flags", "u", no_objects},      {"ready", "uuu", no_objects},
    {"failed", "", no_objects},       {"damage", "2uuuu", no_objects}, {"linux_dmabuf", "3uuu", no_objects},
    {"buffer_done", "3", no_objects},
};

// Values count up from 0 and must follow the rows of manager_requests.
enum ManagerRequest : std::uint32_t {
  capture_output_opcode,
  capture_output_region_opcode,
  manager_destroy_opcode
};
enum FrameRequest : std::uint32_t { copy_opcode, frame_destroy_opcode };

}  // namespace

// After the name come the version, the request count and table, then the event count and table;
// the counts must match the tables.
const wl_interface zwlr_screencopy_manager_v1_interface = {
    "zwlr_screencopy_manager_v1", 3, 3, manager_requests, 0, nullptr};
const wl_interface zwlr_screencopy_frame_v1_interface = {
    "zwlr_screencopy_frame_v1", 3, 3, frame_requests, 7, frame_events};

wl_proxy* capture_output_region(wl_proxy* manager, wl_output* output, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height) {
  // The null stands for the new frame's id, which libwayland fills in, and the 0 after it leaves
  // the mouse pointer out of the picture. The frame inherits the manager's version.
  return wl_proxy_marshal_flags(manager, capture_output_region_opcode, &zwlr_screencopy_frame_v1_interface,
                                wl_proxy_get_version(manager), 0, nullptr, 0, output, x, y, width, height);
}

void destroy_screencopy_manager(wl_proxy* manager) {
  // The flag frees the proxy together with sending the request, so the pointer is dead afterwards.
  wl_proxy_marshal_flags(manager, manager_destroy_opcode, nullptr, wl_proxy_get_version(manager),
                         WL_MARSHAL_FLAG_DESTROY);
}

void copy_frame(wl_proxy* frame, wl_buffer* buffer) {
  wl_proxy_marshal_flags(frame, copy_opcode, nullptr, wl_proxy_get_version(frame), 0, buffer);
}

void destroy_frame(wl_proxy* frame) {
  wl_proxy_marshal_flags(frame, frame_destroy_opcode, nullptr, wl_proxy_get_version(frame),
                         WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace corvane_client::tools::screenshot
