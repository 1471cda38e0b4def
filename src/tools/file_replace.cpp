#include "tools/file_replace.hpp"

#include "common/unique_fd.hpp"
#include "tools/extended_attributes.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>

namespace corvane_client::tools {

namespace {

using Result = std::expected<void, int>;

Result write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Non-blocking, so that neither a FIFO without a reader nor one that is full (nor a device that
// is not ready) holds the caller for ever.
Result write_in_place(const std::string& path, std::string_view content) {
  common::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(errno);
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (::close(fd.release()) != 0) return std::unexpected(errno);
  return {};
}

// A path the kernel takes to the open file itself.
std::string descriptor_path(int fd) { return fmt::format("/proc/self/fd/{}", fd); }

bool is_symbolic_link(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A name in an open directory.
struct Place {
  common::UniqueFd directory;
  std::string name;
};

// The directory part of `path` ("." for a bare name), opened, and the name after it.
std::optional<Place> open_place(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  common::UniqueFd fd(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  return Place{std::move(fd), slash == std::string::npos ? path : path.substr(slash + 1)};
}

// Where the open `file` has its name, as long as that name still leads to it.
std::optional<Place> place_of(int file, const struct stat& st) {
  std::string resolved(PATH_MAX, '\0');
  const ssize_t n = ::readlink(descriptor_path(file).c_str(), resolved.data(), resolved.size());
  if (n <= 0 || static_cast<std::size_t>(n) == resolved.size()) return std::nullopt;
  resolved.resize(static_cast<std::size_t>(n));
  if (!resolved.starts_with('/')) return std::nullopt;
  auto place = open_place(resolved);
  struct stat named;
  if (!place || ::fstatat(place->directory.get(), place->name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
      named.st_dev != st.st_dev || named.st_ino != st.st_ino)
    return std::nullopt;
  return place;
}

// A new file with a unique name in a directory, removed again unless it takes another's name.
class TempFile {
 public:
  static std::expected<TempFile, int> create(int directory, mode_t mode) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = fmt::format(".corvane-{:016x}.tmp", random());
      const int fd = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0) return TempFile(directory, std::move(name), common::UniqueFd(fd));
      if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
  }
  TempFile(TempFile&& other) noexcept
      : directory_(other.directory_), name_(std::exchange(other.name_, {})), fd_(std::move(other.fd_)) {}
  TempFile& operator=(TempFile&&) = delete;
  ~TempFile() {
    if (!name_.empty()) ::unlinkat(directory_, name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }

  Result close_and_rename_to(const std::string& name) {
    if (::close(fd_.release()) != 0) return std::unexpected(errno);
    if (::renameat(directory_, name_.c_str(), directory_, name.c_str()) != 0) return std::unexpected(errno);
    name_.clear();
    return {};
  }

 private:
  TempFile(int directory, std::string name, common::UniqueFd fd)
      : directory_(directory), name_(std::move(name)), fd_(std::move(fd)) {}

  int directory_;
  std::string name_;
  common::UniqueFd fd_;
};

// The file a rename replaces: open (O_PATH) and its status.
struct OldFile {
  int fd;
  struct stat st;
};

Result take_over_owner(int fd, const struct stat& old) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return std::unexpected(errno);
  return {};
}

// After the content: an ACL widens the permissions, a write would drop file capabilities.
Result take_over_attributes_and_mode(int fd, const OldFile& old) {
  if (auto copied = copy_extended_attributes(descriptor_path(old.fd), fd); !copied) return copied;
  if (::fchmod(fd, old.st.st_mode & 07777) != 0) return std::unexpected(errno);
  return {};
}

// Refusals that an in-place write, which keeps the file itself, does not meet.
bool not_allowed(int error) { return error == EPERM || error == EACCES || error == ENOTSUP; }

Result replace_by_rename(const std::string& path, const Place& place, const OldFile* old,
                         std::string_view content) {
  // An existing file's new content stays private until complete, whatever its mode. A new file
  // starts as a direct creation would make it (the umask, or the directory's default ACL),
  // which shows no more than the finished file will.
  auto temp = TempFile::create(place.directory.get(), old ? 0600 : 0666);
  if (!temp) return not_allowed(temp.error()) ? write_in_place(path, content) : std::unexpected(temp.error());
  if (old) {
    if (auto owned = take_over_owner(temp->fd(), old->st); !owned)
      return owned.error() == EPERM ? write_in_place(path, content) : owned;
  }
  if (auto written = write_all(temp->fd(), content); !written) return written;
  if (old) {
    if (auto kept = take_over_attributes_and_mode(temp->fd(), *old); !kept)
      return not_allowed(kept.error()) ? write_in_place(path, content) : kept;
  }
  return temp->close_and_rename_to(place.name);
}

}  // namespace

Result replace_file_contents(const std::string& path, std::string_view content) {
  if (path.contains('\0')) return std::unexpected(EINVAL);
  // Opened first so that the kernel resolves the links, with its rules for them (it follows no
  // link another user planted in a sticky world-writable directory).
  common::UniqueFd file(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (file.get() < 0) {
    // Only a plain missing name gets a new file by rename. The ordinary open reports the
    // errors, and creates what a link to a missing file points to.
    if (errno != ENOENT || path.empty() || path.ends_with('/') || is_symbolic_link(path))
      return write_in_place(path, content);
    auto place = open_place(path);
    if (!place) return write_in_place(path, content);
    return replace_by_rename(path, *place, nullptr, content);
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return std::unexpected(errno);
  // What a rename would change the meaning of stays as it is: a device, a FIFO, hard links
  // sharing the content, and a name that moved meanwhile.
  if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return write_in_place(path, content);
  auto place = place_of(file.get(), st);
  if (!place) return write_in_place(path, content);
  const OldFile old{file.get(), st};
  return replace_by_rename(path, *place, &old, content);
}

}  // namespace corvane_client::tools
