#pragma once
// Client side of the wlroots screen-copy protocol (zwlr_screencopy_unstable_v1, version 3),
// written from its documented requests and events.
#include <wayland-client.h>

#include <cstdint>

namespace corvane_client::tools::screenshot {

extern const wl_interface zwlr_screencopy_manager_v1_interface;
extern const wl_interface zwlr_screencopy_frame_v1_interface;

// zwlr_screencopy_frame_v1.flags: the rows arrive bottom row first.
inline constexpr std::uint32_t SCREENCOPY_FLAG_Y_INVERT = 1;

// zwlr_screencopy_frame_v1 events, in protocol order.
struct ScreencopyFrameListener {
  void (*buffer)(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height,
                 std::uint32_t stride);
  void (*flags)(void* data, wl_proxy* frame, std::uint32_t flags);
  void (*ready)(void* data, wl_proxy* frame, std::uint32_t tv_sec_hi, std::uint32_t tv_sec_lo,
                std::uint32_t tv_nsec);
  void (*failed)(void* data, wl_proxy* frame);
  void (*damage)(void* data, wl_proxy* frame, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                 std::uint32_t height);
  void (*linux_dmabuf)(void* data, wl_proxy* frame, std::uint32_t format, std::uint32_t width,
                       std::uint32_t height);
  void (*buffer_done)(void* data, wl_proxy* frame);
};

// zwlr_screencopy_manager_v1.capture_output_region: a frame of the given area of the output,
// in the output's logical coordinates.
wl_proxy* capture_output_region(wl_proxy* manager, wl_output* output, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height);
void destroy_screencopy_manager(wl_proxy* manager);

// zwlr_screencopy_frame_v1.copy and .destroy.
void copy_frame(wl_proxy* frame, wl_buffer* buffer);
void destroy_frame(wl_proxy* frame);

}  // namespace corvane_client::tools::screenshot
