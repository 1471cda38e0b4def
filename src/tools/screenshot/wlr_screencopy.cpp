/*
 * Captures one screen through a Wayland compositor's screen-copy protocol. wlr_screencopy binds
 * the globals, finds the output under the screen's corner and requests a frame; the compositor
 * then describes the buffer it wants, SharedBuffer allocates it, and the filled pixels go to
 * to_rgba. The listeners write what arrives into Output, Compositor and Frame through their data
 * pointers. They run only while the display is dispatched, so each wait is a loop that dispatches
 * until the awaited field changes.
 */
#include "tools/screenshot/wlr_screencopy.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tools/screenshot/os_error.hpp"
#include "tools/screenshot/pixel_format.hpp"
#include "tools/screenshot/wlr_screencopy_protocol.hpp"

namespace corvane_client::tools::screenshot {
namespace {

struct Output {
  wl_output* proxy = nullptr;
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;  // current mode, in output pixels
  // Stays 1 on a version 1 output, which sends no scale event.
  std::int32_t scale = 1;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;

  // The output's size on the desktop, in logical coordinates.
  std::int32_t logical_width() const { return (turned() ? height : width) / scale; }
  // A turned output swaps its sides before scaling: a 3840x2160 mode at scale 2, turned by 90
  // degrees, covers 1080x1920 on the desktop.
  std::int32_t logical_height() const { return (turned() ? width : height) / scale; }
  // The odd enum values are the quarter turns: 1 and 3, and 5 and 7 for the flipped ones.
  bool turned() const { return transform % 2 == 1; }  // 90 and 270 degrees, flipped or not

  // Right and bottom edges are exclusive, so with two 1920-wide outputs side by side the corner
  // 1920,0 belongs to the second alone. An output that has reported no mode has no area and holds
  // nothing.
  bool holds(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && px < x + logical_width() && py < y + logical_height();
  }
};

// The name and description events exist from wl_output version 4 on; outputs are bound at version
// 2 at most, so those null entries are not called. The done event needs no action because
// wlr_screencopy waits for a whole round trip instead.
const wl_output_listener output_listener = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t transform) {
          auto* output = static_cast<Output*>(data);
          output->x = x;
          output->y = y;
          output->transform = transform;
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
          // An output may list several modes; the others must not overwrite the size in use.
          if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
          static_cast<Output*>(data)->width = width;
          static_cast<Output*>(data)->height = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { static_cast<Output*>(data)->scale = factor > 0 ? factor : 1; },
    .name = nullptr,
    .description = nullptr,
};

// The connection and the globals it binds, released in reverse order when dropped.
struct Compositor {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_shm* shm = nullptr;
  wl_proxy* manager = nullptr;
  // Held by pointer because each Output's address is its listener's data and must not move when
  // the vector grows.
  std::vector<std::unique_ptr<Output>> outputs;

  // The proxies belong to the display, so it is disconnected last. The null checks cover a capture
  // that ended before everything was bound.
  ~Compositor() {
    for (auto& output : outputs) wl_output_destroy(output->proxy);
    if (manager) destroy_screencopy_manager(manager);
    if (shm) wl_shm_destroy(shm);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }
};

const wl_registry_listener registry_listener = {
    .global =
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
           std::uint32_t version) {
          auto* compositor = static_cast<Compositor*>(data);
          const std::string_view offered(interface);
          if (offered == wl_shm_interface.name) {
            compositor->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
          } else if (offered == wl_output_interface.name) {
            auto output = std::make_unique<Output>();
            // Binding above the offered version is a protocol error, and above 2 would bring
            // events the listener leaves null. An offer of 4 is bound at 2, an offer of 1 at 1.
            output->proxy = static_cast<wl_output*>(
                wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            // Attached before the next dispatch, or the output's first events would be dropped.
            // They arrive in the second round trip.
            wl_output_add_listener(output->proxy, &output_listener, output.get());
            compositor->outputs.push_back(std::move(output));
          } else if (offered == zwlr_screencopy_manager_v1_interface.name) {
            // 3 is the newest version the interface tables describe. The version bound here passes
            // on to the frame and decides which event ends its buffer list.
            compositor->manager = static_cast<wl_proxy*>(wl_registry_bind(
                registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
          }
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

std::string connection_error(wl_display* display) {
  const int code = wl_display_get_error(display);
  // EPROTO means that the compositor sent an error event, whose code and object are kept
  // separately. Other values are plain errno codes from the connection.
  if (code != EPROTO) return "the compositor connection failed: " + os_error(code);
  const wl_interface* interface = nullptr;
  std::uint32_t id = 0;
  const std::uint32_t error = wl_display_get_protocol_error(display, &interface, &id);
  return fmt::format("the compositor reported protocol error {} on {}", error,
                     interface ? interface->name : "an unknown object");
}

// What the compositor told us about one frame.
struct Frame {
  // Optional because WL_SHM_FORMAT_ARGB8888 is 0, so a zero could not mean that no buffer event
  // has come.
  std::optional<std::uint32_t> format;
  std::uint32_t width = 0, height = 0, stride = 0;
  bool buffers_listed = false;
  // Sent after the copy request and before ready, so it is meaningful only once ready is set.
  std::uint32_t flags = 0;
  bool ready = false;
  bool failed = false;
};

// The entries stand in the order of the protocol's events, by which libwayland picks them. Ignored
// events still need a function, because libwayland aborts on a null entry for an event that
// arrives: a version 3 compositor may send linux_dmabuf.
const ScreencopyFrameListener frame_listener = {
    .buffer =
        [](void* data, wl_proxy*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
           std::uint32_t stride) {
          auto* frame = static_cast<Frame*>(data);
          frame->format = format;
          frame->width = width;
          frame->height = height;
          frame->stride = stride;
        },
    .flags = [](void* data, wl_proxy*, std::uint32_t flags) { static_cast<Frame*>(data)->flags = flags; },
    .ready = [](void* data, wl_proxy*, std::uint32_t, std::uint32_t,
                std::uint32_t) { static_cast<Frame*>(data)->ready = true; },
    .failed = [](void* data, wl_proxy*) { static_cast<Frame*>(data)->failed = true; },
    .damage = [](void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .linux_dmabuf = [](void*, wl_proxy*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .buffer_done = [](void* data, wl_proxy*) { static_cast<Frame*>(data)->buffers_listed = true; },
};

// The shared-memory formats we can read, all stored little-endian.
std::optional<PixelLayout> shm_layout(std::uint32_t format) {
  struct Known {
    std::uint32_t format;
    unsigned bits_per_pixel;
    ChannelMasks masks;
  };
  // Masks are red, green, blue and apply to the pixel read as a little-endian integer. ARGB8888
  // lies in memory as B, G, R, A, so red is the third byte, 0xff0000. Formats with alpha share the
  // masks of their X twins, which leaves alpha out of the layout.
  static constexpr Known KNOWN[] = {
      {WL_SHM_FORMAT_ARGB8888, 32, {0xff0000, 0xff00, 0xff}},
      {WL_SHM_FORMAT_XRGB8888, 32, {0xff0000, 0xff00, 0xff}},
      {WL_SHM_FORMAT_ABGR8888, 32, {0xff, 0xff00, 0xff0000}},
      {WL_SHM_FORMAT_XBGR8888, 32, {0xff, 0xff00, 0xff0000}},
      {WL_SHM_FORMAT_RGBA8888, 32, {0xff000000, 0xff0000, 0xff00}},
      {WL_SHM_FORMAT_RGBX8888, 32, {0xff000000, 0xff0000, 0xff00}},
      {WL_SHM_FORMAT_BGRA8888, 32, {0xff00, 0xff0000, 0xff000000}},
      {WL_SHM_FORMAT_BGRX8888, 32, {0xff00, 0xff0000, 0xff000000}},
      {WL_SHM_FORMAT_ARGB2101010, 32, {0x3ff00000, 0xffc00, 0x3ff}},
      {WL_SHM_FORMAT_XRGB2101010, 32, {0x3ff00000, 0xffc00, 0x3ff}},
      {WL_SHM_FORMAT_ABGR2101010, 32, {0x3ff, 0xffc00, 0x3ff00000}},
      {WL_SHM_FORMAT_XBGR2101010, 32, {0x3ff, 0xffc00, 0x3ff00000}},
      {WL_SHM_FORMAT_RGB888, 24, {0xff0000, 0xff00, 0xff}},
      {WL_SHM_FORMAT_BGR888, 24, {0xff, 0xff00, 0xff0000}},
      {WL_SHM_FORMAT_RGB565, 16, {0xf800, 0x7e0, 0x1f}},
  };
  for (const Known& entry : KNOWN)
    if (entry.format == format) {
      // Stride and row order are not properties of the format; wlr_screencopy adds them from the
      // frame.
      PixelLayout layout;
      layout.bits_per_pixel = entry.bits_per_pixel;
      layout.colours = entry.masks;
      return layout;
    }
  return std::nullopt;
}

// A wl_buffer over memory we can read back, released when dropped.
class SharedBuffer {
 public:
  // Each resource is tested by itself because create() can stop after any of its steps.
  ~SharedBuffer() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (memory_ != MAP_FAILED) munmap(memory_, size_);
    if (fd_ >= 0) close(fd_);
  }

  // Meant for one call on a fresh object, with frame.format already set. After an error the
  // destructor releases what was obtained.
  std::expected<void, std::string> create(wl_shm* shm, const Frame& frame) {
    // Widened before multiplying: a stride of 7680 and 1080 rows give 8294400 bytes. A size of
    // zero ends in an error, because mmap refuses an empty mapping.
    size_ = std::size_t{frame.stride} * frame.height;
    fd_ = memfd_create("corvane-screencopy", MFD_CLOEXEC);
    if (fd_ < 0 || ftruncate(fd_, static_cast<off_t>(size_)) != 0)
      return std::unexpected("cannot create shared memory: " + os_error(errno));
    // MAP_SHARED is what lets this process see the pixels the compositor writes through the same
    // descriptor.
    memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (memory_ == MAP_FAILED) return std::unexpected("cannot map shared memory: " + os_error(errno));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd_, static_cast<std::int32_t>(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, frame.width, frame.height, frame.stride, *frame.format);
    // The buffer keeps the pool's memory alive on the compositor's side, so the pool itself is no
    // longer needed.
    wl_shm_pool_destroy(pool);
    return {};
  }

  wl_buffer* buffer() const { return buffer_; }
  // Valid only while this object lives, and holds the picture only after the frame's ready event.
  std::span<const std::uint8_t> bytes() const { return {static_cast<std::uint8_t*>(memory_), size_}; }

 private:
  int fd_ = -1;
  // MAP_FAILED, not null, marks that nothing is mapped, as mmap reports it.
  void* memory_ = MAP_FAILED;
  std::size_t size_ = 0;
  wl_buffer* buffer_ = nullptr;
};

template <class Done>
std::expected<void, std::string> dispatch_until(wl_display* display, const Done& done) {
  // The condition is tested first, so an event that was already handled causes no wait.
  // wl_display_dispatch also flushes queued requests, which is how a capture or copy request
  // issued just before reaches the compositor.
  while (!done())
    if (wl_display_dispatch(display) < 0) return std::unexpected(connection_error(display));
  return {};
}

}  // namespace

// Locals are destroyed in reverse order: the shared buffer, the frame proxy, then the compositor
// connection they both depend on.
std::expected<RgbaImage, std::string> wlr_screencopy(const Screen& screen) {
  Compositor compositor;
  compositor.display = wl_display_connect(nullptr);
  if (compositor.display == nullptr) {
    // Repeats libwayland's own lookup for the message only; a null name makes wl_display_connect
    // use this variable or "wayland-0".
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return std::unexpected(fmt::format("cannot connect to the Wayland display \"{}\": {}",
                                       name ? name : "wayland-0", os_error(errno)));
  }
  compositor.registry = wl_display_get_registry(compositor.display);
  wl_registry_add_listener(compositor.registry, &registry_listener, &compositor);
  // The first round trip lists the globals, the second brings the outputs' descriptions.
  for (int i = 0; i < 2; ++i)
    if (wl_display_roundtrip(compositor.display) < 0)
      return std::unexpected(connection_error(compositor.display));
  if (compositor.manager == nullptr)
    return std::unexpected(std::string("the compositor does not offer zwlr_screencopy_manager_v1"));
  if (compositor.shm == nullptr) return std::unexpected(std::string("the compositor does not offer wl_shm"));
  const auto found = std::ranges::find_if(
      compositor.outputs, [&](const auto& output) { return output->holds(screen.x, screen.y); });
  if (found == compositor.outputs.end())
    return std::unexpected(
        fmt::format("no Wayland output holds the screen's corner {},{}", screen.x, screen.y));
  const Output* output = found->get();

  // Only the part of the screen that this output shows; compositors do not all clip the region.
  // The output holds the corner, so neither extent exceeds the output's own 32-bit one.
  const auto visible = [](std::int32_t start, std::uint32_t length, std::int32_t end) {
    // On an output ending at 3840, a screen starting at 1920 with width 2560 is cut to min(4480,
    // 3840) - 1920 = 1920. The 64-bit sum keeps a large unsigned width from overflowing.
    return static_cast<std::int32_t>(std::min<std::int64_t>(start + std::int64_t{length}, end) - start);
  };
  const std::int32_t width = visible(screen.x, screen.width, output->x + output->logical_width());
  const std::int32_t height = visible(screen.y, screen.height, output->y + output->logical_height());
  Frame frame;
  // The request counts from the output's own corner, so its desktop position is subtracted: 1920,0
  // on an output placed at 1920,0 becomes 0,0.
  std::unique_ptr<wl_proxy, decltype(&destroy_frame)> frame_proxy(
      capture_output_region(compositor.manager, output->proxy, screen.x - output->x, screen.y - output->y,
                            width, height),
      &destroy_frame);
  // libwayland takes a listener as a plain array of function pointers, hence the casts. It stores
  // the address of frame, which therefore has to outlive the proxy and is declared before it.
  wl_proxy_add_listener(
      frame_proxy.get(),
      reinterpret_cast<void (**)(void)>(const_cast<ScreencopyFrameListener*>(&frame_listener)), &frame);
  // Before version 3 the one buffer event is the whole list.
  const bool lists_buffers = wl_proxy_get_version(frame_proxy.get()) >= 3;
  // A failed event may come instead of a buffer description, so it must end the wait too.
  if (auto listed = dispatch_until(
          compositor.display,
          [&] { return frame.failed || (lists_buffers ? frame.buffers_listed : frame.format.has_value()); });
      !listed)
    return std::unexpected(listed.error());
  if (frame.failed) return std::unexpected(std::string("the compositor could not copy the screen"));
  // Possible only from version 3 on, where the list can end without a shared-memory entry; earlier
  // versions leave the wait with a format or a failure.
  if (!frame.format)
    return std::unexpected(std::string("the compositor offers no shared-memory buffer for the screen"));
  auto layout = shm_layout(*frame.format);
  if (!layout)
    return std::unexpected(fmt::format("unsupported shared-memory format 0x{:08x}", *frame.format));
  layout->stride = frame.stride;

  SharedBuffer buffer;
  if (auto created = buffer.create(compositor.shm, frame); !created) return std::unexpected(created.error());
  // The protocol demands a buffer with exactly the announced format, size and stride, which is why
  // create() takes them from frame.
  copy_frame(frame_proxy.get(), buffer.buffer());
  // The compositor may still be writing until ready arrives, so the memory is not read before.
  if (auto copied = dispatch_until(compositor.display, [&] { return frame.ready || frame.failed; }); !copied)
    return std::unexpected(copied.error());
  if (frame.failed) return std::unexpected(std::string("the compositor could not copy the screen"));
  layout->bottom_up = frame.flags & SCREENCOPY_FLAG_Y_INVERT;
  // Uses the frame's size, not the requested one: a region 1920 wide in logical units is 3840
  // pixels on an output at scale 2.
  return to_rgba(buffer.bytes(), frame.width, frame.height, *layout);
}

}  // namespace corvane_client::tools::screenshot
