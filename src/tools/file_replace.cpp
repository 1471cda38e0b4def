#include "tools/file_replace.hpp"

#include "tools/spawn.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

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

Result write_in_place(const std::string& path, std::string_view content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(errno);
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (::close(fd.release()) != 0) return std::unexpected(errno);
  return {};
}

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links of the last component, so that the link itself stays a link.
std::string final_target(const std::string& path) {
  std::string target = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) break;
    link.resize(static_cast<std::size_t>(n));
    target = link.starts_with('/') || target.find('/') == std::string::npos
                 ? link
                 : directory_of(target) + "/" + link;
  }
  return target;
}

struct TempFile {
  std::string path;
  UniqueFd fd;
};

// A new file with a unique name in `directory`, created like any new file (0666 before the
// umask), so that a fresh target gets exactly the mode a direct creation would give it.
std::expected<TempFile, int> create_temp_beside(const std::string& directory) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = fmt::format("{}/.corvane-{:016x}.tmp", directory, random());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile{std::move(path), UniqueFd(fd)};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Keeps what the old file had that a new file does not get by itself.
Result take_over_attributes(int fd, const struct stat& old) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return std::unexpected(errno);
  if (::fchmod(fd, old.st_mode & 07777) != 0) return std::unexpected(errno);
  return {};
}

}  // namespace

Result replace_file_contents(const std::string& path, std::string_view content) {
  if (path.contains('\0')) return std::unexpected(EINVAL);
  const std::string target = final_target(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  // Whatever the ordinary open would make of these (an error, a device, shared links, a name
  // that can only be a directory) stays so.
  if (exists ? !S_ISREG(old.st_mode) || old.st_nlink > 1 : errno != ENOENT || target.ends_with('/'))
    return write_in_place(path, content);

  auto temp = create_temp_beside(directory_of(target));
  if (!temp) {
    if (temp.error() == EACCES || temp.error() == EPERM) return write_in_place(path, content);
    return std::unexpected(temp.error());
  }
  const auto discard = [&](int error) -> Result {
    ::unlink(temp->path.c_str());
    return std::unexpected(error);
  };
  if (exists) {
    if (auto kept = take_over_attributes(temp->fd.get(), old); !kept) {
      ::unlink(temp->path.c_str());
      // Not allowed to give the file its owner back: only an in-place write keeps it.
      if (kept.error() == EPERM) return write_in_place(path, content);
      return std::unexpected(kept.error());
    }
  }
  if (auto written = write_all(temp->fd.get(), content); !written) return discard(written.error());
  if (::close(temp->fd.release()) != 0) return discard(errno);
  if (::rename(temp->path.c_str(), target.c_str()) != 0) return discard(errno);
  return {};
}

}  // namespace corvane_client::tools
