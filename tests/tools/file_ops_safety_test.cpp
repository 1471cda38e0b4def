// The file tools facing what other local users and odd files can do: links planted in shared
// directories, the moment a file is being written, attributes the tools do not write
// themselves, FIFOs, devices and files too large to hold.

#include "tools/file_ops.hpp"

#include "test_support.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane_client::tools::file_ops {
namespace {

using namespace corvane_client::tools::testing;

constexpr uid_t NOBODY = 65534;

// The output text, or "error: " and the error text.
std::string text_of(const Outcome& outcome) { return outcome ? *outcome : "error: " + outcome.error(); }

std::string write_to(const std::string& path, std::string_view content) {
  return text_of(file_write(nlohmann::json{{"file_path", path}, {"content", content}}.dump()));
}

std::string edit(const std::string& path, std::string_view old_string, std::string_view new_string) {
  const auto parameters =
      nlohmann::json{{"file_path", path}, {"old_string", old_string}, {"new_string", new_string}};
  return text_of(file_edit(parameters.dump()));
}

std::string read_whole(const std::string& path) {
  return text_of(file_read(nlohmann::json{{"file_path", path}}.dump()));
}

// Runs `body` in a child process as the unprivileged user nobody.
void as_nobody(const std::function<void()>& body) {
  in_child_process([&] {
    ASSERT_EQ(::setgid(NOBODY), 0);
    ASSERT_EQ(::setuid(NOBODY), 0);
    body();
  });
}

// The kernel's rule against following links others planted in sticky world-writable
// directories, switched on for one test (these machines run with it off) and restored.
class ProtectedSymlinks {
 public:
  static constexpr const char* SETTING = "/proc/sys/fs/protected_symlinks";
  ProtectedSymlinks() : saved_(read_file(SETTING)) { switched_on_ = write("1"); }
  ~ProtectedSymlinks() {
    if (switched_on_) write(saved_);
  }
  bool switched_on() const { return switched_on_; }

 private:
  static bool write(const std::string& value) {
    std::ofstream setting(SETTING);
    setting << value;
    setting.flush();
    return setting.good();
  }
  std::string saved_;
  bool switched_on_ = false;
};

TEST(FileSafety, LinksPlantedByOthersAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ProtectedSymlinks protection;
  if (!protection.switched_on()) GTEST_SKIP() << "cannot switch on fs.protected_symlinks";
  ScratchDirectory dir;
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string victim = dir / "victim", ghost = dir / "ghost", shared = dir / "shared";
  write_file(victim, "root's own\n");
  fs::create_directory(shared);
  fs::permissions(shared, fs::perms(01777));
  as_nobody([&] {
    ASSERT_EQ(::symlink(victim.c_str(), (shared + "/planted").c_str()), 0);
    ASSERT_EQ(::symlink(ghost.c_str(), (shared + "/dangling").c_str()), 0);
  });
  const std::string planted = shared + "/planted", dangling = shared + "/dangling";

  EXPECT_EQ(write_to(planted, "overwritten"),
            "error: Cannot write " + planted + ": Permission denied (os error 13)");
  EXPECT_EQ(edit(planted, "own", "lost"),
            "error: Cannot read " + planted + ": Permission denied (os error 13)");
  EXPECT_EQ(write_to(dangling, "created"),
            "error: Cannot write " + dangling + ": Permission denied (os error 13)");
  EXPECT_EQ(read_file(victim), "root's own\n");
  EXPECT_FALSE(fs::exists(ghost));
  EXPECT_TRUE(fs::is_symlink(planted));

  // The user's own link in the same directory is followed as before.
  fs::create_symlink(victim, shared + "/own");
  EXPECT_EQ(write_to(shared + "/own", "through my link"), R"({"bytes":15,"written":true})");
  EXPECT_EQ(read_file(victim), "through my link");
  EXPECT_TRUE(fs::is_symlink(shared + "/own"));
}

// Holds every open of a file in one directory until it has noted the mode the file has at
// that moment (fanotify permission events: the opener waits for the answer).
class OpenWatch {
 public:
  explicit OpenWatch(const fs::path& directory)
      : fanotify_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)),
        stop_(::eventfd(0, EFD_CLOEXEC)) {
    constexpr auto EVENTS = FAN_OPEN_PERM | FAN_EVENT_ON_CHILD;
    if (fanotify_ < 0 || ::fanotify_mark(fanotify_, FAN_MARK_ADD, EVENTS, AT_FDCWD, directory.c_str()) != 0)
      return;
    watcher_ = std::thread([this] { answer_until_stopped(); });
  }
  ~OpenWatch() {
    if (watcher_.joinable()) {
      ::eventfd_write(stop_, 1);
      watcher_.join();
    }
    if (fanotify_ >= 0) ::close(fanotify_);
    ::close(stop_);
  }
  bool watching() const { return watcher_.joinable(); }

  // File name -> permission bits at each open.
  std::vector<std::pair<std::string, mode_t>> opens() {
    std::lock_guard lock(mutex_);
    return opens_;
  }

 private:
  void answer_until_stopped() {
    pollfd fds[] = {{fanotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0) {
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t n = ::read(fanotify_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        struct stat st {};
        ::fstat(event->fd, &st);
        const std::string name = fs::read_symlink(fmt::format("/proc/self/fd/{}", event->fd)).filename();
        {
          std::lock_guard lock(mutex_);
          opens_.emplace_back(name, st.st_mode & 07777);
        }
        const fanotify_response allow{event->fd, FAN_ALLOW};
        ::write(fanotify_, &allow, sizeof allow);
        ::close(event->fd);
      }
    }
  }

  int fanotify_;
  int stop_;
  std::mutex mutex_;
  std::vector<std::pair<std::string, mode_t>> opens_;
  std::thread watcher_;
};

TEST(FileSafety, NewContentIsPrivateUntilWritten) {
  ScratchDirectory dir;
  OpenWatch watch(dir.path());
  if (!watch.watching()) GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
  for (const mode_t mode : {0600, 0644}) {
    SCOPED_TRACE(fmt::format("{:o}", mode));
    const std::string file = dir / fmt::format("file{:o}", mode);
    write_file(file, "old");
    fs::permissions(file, fs::perms(mode));
    ASSERT_EQ(write_to(file, "new secret"), R"({"bytes":10,"written":true})");
    ASSERT_EQ(edit(file, "new", "edited"), nlohmann::json({{"edited", true}, {"file", file}}).dump());
    EXPECT_EQ(read_file(file), "edited secret");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(mode));
  }
  int temporary_files = 0;
  for (const auto& [name, mode] : watch.opens()) {
    if (!name.starts_with(".corvane-")) continue;
    ++temporary_files;
    EXPECT_EQ(mode & 077, 0u) << name << " was created with mode " << fmt::format("{:o}", mode);
  }
  EXPECT_EQ(temporary_files, 4);
}

// Every extended attribute of a file (POSIX ACLs among them), name -> value.
std::map<std::string, std::string> extended_attributes(const std::string& path) {
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  std::map<std::string, std::string> attributes;
  const auto end = static_cast<std::size_t>(std::max<ssize_t>(size, 0));
  for (std::size_t at = 0; at < end; at += std::strlen(&names[at]) + 1) {
    std::string value(65536, '\0');
    const ssize_t length = ::getxattr(path.c_str(), &names[at], value.data(), value.size());
    value.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    attributes[&names[at]] = value;
  }
  return attributes;
}

// An ACL granting nobody read and write, with the owner rw, the group r and others nothing,
// in the kernel's attribute layout: version 2, then (tag, permissions, id) entries by tag.
std::string acl_granting_nobody() {
  struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  constexpr std::uint32_t NO_ID = ~0u;
  // Tags: owner 0x01, named user 0x02, owning group 0x04, mask 0x10, others 0x20.
  const Entry entries[] = {
      {0x01, 6, NO_ID}, {0x02, 6, NOBODY}, {0x04, 4, NO_ID}, {0x10, 6, NO_ID}, {0x20, 0, NO_ID}};
  const std::uint32_t version = 2;
  std::string blob(reinterpret_cast<const char*>(&version), sizeof version);
  blob.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return blob;
}

void set_attribute(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << name << ": " << std::strerror(errno);
}

TEST(FileSafety, KeepsAclsAndExtendedAttributes) {
  ScratchDirectory dir;
  fs::permissions(dir.path(), fs::perms(0755));
  if (::setxattr(dir.path().c_str(), "user.probe", "1", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here: " << std::strerror(errno);
  // A file with an ACL and a user attribute; and a file with none in a directory whose
  // default ACL would hand a new file entries of its own.
  write_file(dir / "shared.txt", "old text");
  set_attribute(dir / "shared.txt", "system.posix_acl_access", acl_granting_nobody());
  set_attribute(dir / "shared.txt", "user.origin", "kept");
  write_file(dir / "inherits/plain.txt", "old text");
  set_attribute(dir / "inherits", "system.posix_acl_default", acl_granting_nobody());

  const std::function<std::string(const std::string&)> tools[] = {
      [](const std::string& file) { return write_to(file, "new text"); },
      [](const std::string& file) { return edit(file, "new", "newer"); },
  };
  for (const std::string& file : {dir / "shared.txt", dir / "inherits/plain.txt"}) {
    for (const auto& tool : tools) {
      SCOPED_TRACE(file);
      const auto attributes = extended_attributes(file);
      const auto mode = fs::status(file).permissions();
      const std::string outcome = tool(file);
      ASSERT_FALSE(outcome.starts_with("error: ")) << outcome;
      EXPECT_EQ(extended_attributes(file), attributes);
      EXPECT_EQ(fs::status(file).permissions(), mode);
    }
  }
  EXPECT_EQ(read_file(dir / "shared.txt"), "newer text");
  as_nobody([&] {
    EXPECT_EQ(write_to(dir / "shared.txt", "by the named user"), R"({"bytes":17,"written":true})");
  });
  EXPECT_EQ(extended_attributes(dir / "shared.txt").count("system.posix_acl_access"), 1u);
}

TEST(FileSafety, ReadRefusesWhatIsNotARegularFile) {
  ScratchDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "not a regular file (FIFO)"},
      {"/dev/zero", "not a regular file (character device)"},
      {dir.path().string(), "Is a directory (os error 21)"},
  };
  for (const auto& [path, reason] : cases) {
    EXPECT_EQ(read_whole(path), "error: Cannot read " + path + ": " + reason);
    EXPECT_EQ(edit(path, "a", "b"), "error: Cannot read " + path + ": " + reason);
  }
}

TEST(FileSafety, WriteNeverWaitsOnAFifo) {
  ScratchDirectory dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(write_to(fifo, "nobody reads"),
            "error: Cannot write " + fifo + ": No such device or address (os error 6)");
  // A reader that never reads: the pipe fills up.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write_to(fifo, std::string(4 << 20, 'x')),
            "error: Cannot write " + fifo + ": Resource temporarily unavailable (os error 11)");
  ::close(reader);
  EXPECT_EQ(write_to("/dev/null", "discarded"), R"({"bytes":9,"written":true})");
}

TEST(FileSafety, ReadRefusesWhatItCannotHold) {
  ScratchDirectory dir;
  const auto sparse = [&](const std::string& name, off_t size) {
    const std::string path = dir / name;
    write_file(path, "");
    fs::resize_file(path, static_cast<std::uintmax_t>(size));
    return path;
  };
  const off_t gib = off_t{1} << 30;
  const std::pair<std::string, std::string> cases[] = {
      {sparse("tebibyte", gib << 10), "file is larger than the 1 GiB limit"},
      {sparse("just-over", gib + 1), "file is larger than the 1 GiB limit"},
      // 200 MiB of NUL bytes, each escaped in six characters.
      {sparse("zeros", 200 << 20), "its numbered lines would be larger than the 1 GiB limit"},
  };
  for (const auto& [path, reason] : cases)
    EXPECT_EQ(read_whole(path), "error: Cannot read " + path + ": " + reason);
  EXPECT_EQ(edit(dir / "tebibyte", "a", "b"),
            "error: Cannot read " + (dir / "tebibyte") + ": file is larger than the 1 GiB limit");
}

}  // namespace
}  // namespace corvane_client::tools::file_ops
