// The Wayland capture through GNOME Shell's screenshot service and the XDG desktop portal, on a
// private session bus with stand-in services; the screen list comes from an Xvfb beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "piped_process.hpp"
#include "scoped_env.hpp"
#include "support/decoded_output.hpp"
#include "support/expected_picture.hpp"
#include "support/private_bus.hpp"
#include "support/xvfb.hpp"
#include "tools/screenshot.hpp"

namespace screenshot_test {
namespace {

namespace fs = std::filesystem;
using corvane_client::tools::screenshot::capture;
using corvane_test::PipedProcess;
using corvane_test::ScopedEnv;

// The first fill is larger than any picture painted here (at most 3840x2160), so it covers the
// whole. The small one marks a fixed place, so a shifted cut would not match. The two sets differ
// in colour, so the pixels tell which service gave the picture.
const std::vector<Fill> GNOME_FILLS = {{0, 0, 4000, 3000, {200, 10, 10}}, {5, 7, 100, 50, {1, 2, 3}}};
const std::vector<Fill> PORTAL_FILLS = {{0, 0, 4000, 3000, {10, 10, 200}},
                                        {0, 1000, 30, 20, {250, 251, 252}}};

// Each test gets its own X server, session bus and directory, then starts the services in the
// modes it needs, sets the environment with session() and only then calls capture(). The server
// and the bus are members, so they outlive TearDown, which deletes the directory.
class DesktopServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work_ / "portal shots");
    // Holds no Wayland socket, so the wlroots backend finds nothing to connect to here. One test
    // puts a link named "bus" into it.
    fs::create_directories(work_ / "runtime");
    xvfb_.paint({{0, 0, 1920, 1080, {0, 255, 0}}});  // what X11 would show: never expected here
  }
  void TearDown() override { fs::remove_all(work_); }

  // Prepared desktop pictures for the two services.
  std::string prepare(const std::string& name, std::uint32_t width, std::uint32_t height,
                      const std::vector<Fill>& fills) {
    const std::string path = (work_ / name).string();
    write_png(path, paint_picture(width, height, fills));
    return path;
  }

  // The modes go to the script unchanged. Callers keep the returned process in a local until the
  // capture is done, and a loop starts a new one for each case.
  std::unique_ptr<PipedProcess> start_services(const std::vector<std::string>& modes) {
    std::vector<std::string> argv = {"/usr/bin/python3", FAKE_DESKTOP_SERVICES, "--log", log_path()};
    argv.insert(argv.end(), modes.begin(), modes.end());
    auto services = std::make_unique<PipedProcess>(
        argv, PipedProcess::Options{{"DBUS_SESSION_BUS_ADDRESS=" + bus_.address()}, ""});
    // Without this wait a capture could reach the bus before the services do and fail as if they
    // were absent. EXPECT, because the fatal ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(services->read_line(), "ready");
    return services;
  }

  // The calls the services received, in order.
  std::vector<nlohmann::json> calls() const {
    // The log holds one JSON object a line. A log that does not exist gives an empty list, since
    // the first getline fails; a line that is not JSON throws out of the test.
    std::vector<nlohmann::json> entries;
    std::ifstream log(log_path());
    for (std::string line; std::getline(log, line);) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }

  std::string log_path() const { return (work_ / "calls.log").string(); }

  // Makes the session look like Wayland while DISPLAY still leads to the Xvfb for the screen list.
  // No socket "wayland-none" exists in the runtime directory, so only the two bus services can
  // give a picture. With nullopt the bus address is left out of the environment.
  ScopedEnv session(std::optional<std::string> dbus_address) {
    return ScopedEnv{{"DISPLAY", xvfb_.display()},
                     {"XDG_SESSION_TYPE", "wayland"},
                     {"WAYLAND_DISPLAY", "wayland-none"},
                     {"XDG_RUNTIME_DIR", (work_ / "runtime").string()},
                     {"DBUS_SESSION_BUS_ADDRESS", dbus_address}};
  }

  // The process id keeps test programs that run at the same time apart. Tests of one process share
  // the name one after another, as TearDown removes the directory each time.
  fs::path work_ = fs::path(::testing::TempDir()) / ("desktop-services-" + std::to_string(getpid()));
  Xvfb xvfb_{1920, 1080, 24};
  PrivateBus bus_;
};

// An "absent" service has no name on the bus, so no call is logged for it; a "fail" service does
// receive its call. So "fail" with "ok" logs gnome and then portal, while "absent" with "ok" logs
// portal alone.
TEST_F(DesktopServicesTest, FirstServiceThatGivesAPictureWins) {
  const std::string gnome_png = prepare("gnome.png", 1920, 1080, GNOME_FILLS);
  // The space is deliberate input: it cannot stand unescaped in a URI, the form in which a portal
  // names its file.
  const std::string portal_png = prepare("portal shots/shot 1.png", 1920, 1080, PORTAL_FILLS);
  const struct {
    std::string gnome, portal;
    const std::vector<Fill>& expected;
    std::vector<std::string> services_asked;
  } cases[] = {
      {"ok", "ok", GNOME_FILLS, {"gnome"}},
      {"ok", "absent", GNOME_FILLS, {"gnome"}},
      {"absent", "ok", PORTAL_FILLS, {"portal"}},
      {"fail", "ok", PORTAL_FILLS, {"gnome", "portal"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("GNOME Shell " + c.gnome + ", portal " + c.portal);
    // Keeps calls of the case before out of this one's list. In the first case there is no log
    // yet, which fs::remove does not treat as an error.
    fs::remove(log_path());
    auto services = start_services(
        {"--gnome", c.gnome, "--gnome-png", gnome_png, "--portal", c.portal, "--portal-png", portal_png});
    auto env = session(bus_.address());
    const auto output = capture();
    ASSERT_TRUE(output) << output.error();
    EXPECT_TRUE(same_pixels(decode_output(*output), paint_picture(1920, 1080, c.expected)));
    std::vector<std::string> asked;
    // The first key of a logged object is the name of the service that was called.
    for (const auto& call : calls()) asked.push_back(call.begin().key());
    EXPECT_EQ(asked, c.services_asked);
  }
}

TEST_F(DesktopServicesTest, GnomeShellWritesIntoATemporaryFileThatIsRemovedAfterReading) {
  auto services =
      start_services({"--gnome", "ok", "--gnome-png", prepare("gnome.png", 1920, 1080, GNOME_FILLS)});
  auto env = session(bus_.address());
  ASSERT_TRUE(capture());
  const auto call = calls().at(0).at("gnome");
  EXPECT_EQ(call.at("include_cursor"), false);
  EXPECT_EQ(call.at("flash"), false);
  const fs::path file = call.at("filename").get<std::string>();
  EXPECT_TRUE(file.is_absolute()) << file;
  EXPECT_FALSE(fs::exists(file)) << file;
  // The directory is checked as well as the file: it is made for this one picture, so removing
  // just the file would leave an empty directory behind after each capture.
  EXPECT_FALSE(fs::exists(file.parent_path())) << file.parent_path();
}

TEST_F(DesktopServicesTest, PortalRequestIsNonInteractiveWithAToken) {
  auto services = start_services(
      {"--portal", "ok", "--portal-png", prepare("portal shots/shot 1.png", 1920, 1080, PORTAL_FILLS)});
  auto env = session(bus_.address());
  ASSERT_TRUE(capture());
  const auto call = calls().at(0).at("portal");
  EXPECT_EQ(call.at("parent_window"), "");
  EXPECT_EQ(call.at("options").at("interactive"), false);
  EXPECT_EQ(call.at("options").at("modal"), false);
  EXPECT_FALSE(call.at("options").at("handle_token").get<std::string>().empty());
  // The opposite of the GNOME Shell case: there capture() names the file and must remove it, here
  // the portal supplies the file and it has to stay.
  EXPECT_TRUE(fs::exists(work_ / "portal shots/shot 1.png")) << "the portal's file is not ours";
}

// The services capture the whole desktop in its own pixels; the first screen's area of it is
// cut out, its X coordinates scaled by Xft.dpi / 96.
TEST_F(DesktopServicesTest, CutsTheFirstScreenOutOfTheDesktopPicture) {
  // The screen is 1920x1080. At 144 dpi the scale is 144 / 96 = 1.5, so 2880x1620 is cut out of
  // 3000x2000. At 192 dpi it is 2, and 3840x2160 is exactly the whole picture. Without an Xft.dpi
  // line the scale is 1.
  const struct {
    std::string resources;
    std::uint32_t desktop_width, desktop_height;
    std::uint32_t expected_width, expected_height;
  } cases[] = {
      {"", 1920, 1080, 1920, 1080},
      {"", 2560, 1440, 1920, 1080},
      {"Xft.antialias:\t1\nXft.dpi:\t192\n", 3840, 2160, 3840, 2160},
      {"Xft.dpi:\t144\n", 3000, 2000, 2880, 1620},
      {"Xft.dpi:\t192\n", 1000, 800, 1000, 800},  // a smaller desktop picture is taken whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources + std::to_string(c.desktop_width) + "x" + std::to_string(c.desktop_height));
    // One X server serves the whole loop, so every case sets its resources anew instead of
    // inheriting those of the case before.
    xvfb_.set_resources(c.resources);
    auto services = start_services({"--gnome", "ok", "--gnome-png",
                                    prepare("gnome.png", c.desktop_width, c.desktop_height, GNOME_FILLS)});
    auto env = session(bus_.address());
    const auto output = capture();
    ASSERT_TRUE(output) << output.error();
    // The screen begins at the desktop's top left corner and the fills have fixed pixel positions,
    // so painting them at the smaller size gives the same picture as cutting it out.
    EXPECT_TRUE(
        same_pixels(decode_output(*output), paint_picture(c.expected_width, c.expected_height, GNOME_FILLS)));
  }
}

TEST_F(DesktopServicesTest, EveryBackendsFailureReachesTheUser) {
  // The same in every case, because session() always names the missing socket.
  const std::string wlroots_failure =
      "wlroots screencopy: cannot connect to the Wayland display \"wayland-none\": No such file or "
      "directory (2)";
  const struct {
    std::string gnome, portal;
    std::string expected;
  } cases[] = {
      {"absent", "cancel",
       "Screenshot failed: GNOME Shell: org.freedesktop.DBus.Error.ServiceUnknown: The name "
       "org.gnome.Shell.Screenshot was not provided by any .service files; XDG desktop portal: "
       "the screenshot request was cancelled; " +
           wlroots_failure},
      {"fail", "other",
       "Screenshot failed: GNOME Shell: GNOME Shell reported that the screenshot failed; XDG "
       "desktop portal: the screenshot request ended without a screenshot (response 2); " +
           wlroots_failure},
      {"fail", "absent",
       "Screenshot failed: GNOME Shell: GNOME Shell reported that the screenshot failed; XDG "
       "desktop portal: org.freedesktop.DBus.Error.ServiceUnknown: The name "
       "org.freedesktop.portal.Desktop was not provided by any .service files; " +
           wlroots_failure},
      {"fail", "no-uri",
       "Screenshot failed: GNOME Shell: GNOME Shell reported that the screenshot failed; XDG "
       "desktop portal: the portal's answer holds no \"uri\"; " +
           wlroots_failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("GNOME Shell " + c.gnome + ", portal " + c.portal);
    auto services = start_services({"--gnome", c.gnome, "--portal", c.portal});
    auto env = session(bus_.address());
    const auto output = capture();
    ASSERT_FALSE(output);
    // The whole text is compared, so the order in which the backends are tried and the "; "
    // between their messages are part of what is fixed here.
    EXPECT_EQ(output.error(), c.expected);
  }
}

TEST_F(DesktopServicesTest, AnUnreadableGnomeShellFileIsReportedAndStillRemoved) {
  auto services = start_services({"--gnome", "garbage"});
  auto env = session(bus_.address());
  const auto output = capture();
  ASSERT_FALSE(output);
  // The path is chosen during the capture, so the test learns it from the logged call.
  const fs::path file = calls().at(0).at("gnome").at("filename").get<std::string>();
  // Only the beginning is compared: the reason after the path is left open.
  EXPECT_TRUE(output.error().starts_with("Screenshot failed: GNOME Shell: cannot read the screenshot " +
                                         file.string() + ": "))
      << output.error();
  EXPECT_FALSE(fs::exists(file.parent_path())) << file.parent_path();
}

// Without DBUS_SESSION_BUS_ADDRESS the bus is the documented socket "bus" in XDG_RUNTIME_DIR.
TEST_F(DesktopServicesTest, FindsTheSessionBusInTheRuntimeDirectory) {
  auto services =
      start_services({"--gnome", "ok", "--gnome-png", prepare("gnome.png", 1920, 1080, GNOME_FILLS)});
  // Takes the part between the ten characters "unix:path=" and the first comma. For
  // "unix:path=/tmp/b,guid=1" that is "/tmp/b". Without a comma, npos less ten is still a huge
  // count, which substr limits to the end of the string.
  const std::string socket = bus_.address().substr(
      std::string("unix:path=").size(), bus_.address().find(',') - std::string("unix:path=").size());
  // Connecting follows the link, so the client reaches the same bus on which the services were
  // started by address.
  fs::create_symlink(socket, work_ / "runtime" / "bus");
  auto env = session(std::nullopt);
  const auto output = capture();
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(same_pixels(decode_output(*output), paint_picture(1920, 1080, GNOME_FILLS)));
}

TEST_F(DesktopServicesTest, NoSessionBusAtAllIsNamedForBothBusServices) {
  // No services are started, as nothing could reach them. The socket path does not exist, and both
  // bus backends must report that failure under their own names.
  auto env = session("unix:path=" + (work_ / "no-bus").string());
  const auto output = capture();
  ASSERT_FALSE(output);
  const std::string no_bus =
      "cannot connect to the session bus: org.freedesktop.DBus.Error.FileNotFound: "
      "Failed to connect to socket " +
      (work_ / "no-bus").string() + ": No such file or directory";
  EXPECT_EQ(output.error(), "Screenshot failed: GNOME Shell: " + no_bus + "; XDG desktop portal: " + no_bus +
                                "; wlroots screencopy: cannot connect to the Wayland display "
                                "\"wayland-none\": No such file or directory (2)");
}

}  // namespace
}  // namespace screenshot_test
