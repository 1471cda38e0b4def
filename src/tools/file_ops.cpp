#include "tools/file_ops.hpp"

#include "common/large_buffer.hpp"
#include "common/record.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "tools/file_replace.hpp"
#include "tools/json_output.hpp"
#include "tools/numbered_lines.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane_client::tools::file_ops {

struct FileReadParams {
  std::string file_path;
  std::uint64_t start_line = 0;
  std::uint64_t num_lines = 0;
};

struct FileWriteParams {
  std::string file_path;
  std::string content;
};

struct FileEditParams {
  std::string file_path;
  std::string old_string;
  std::string new_string;
};

}  // namespace corvane_client::tools::file_ops

namespace common::record {

namespace file_ops = corvane_client::tools::file_ops;

// Line counts are machine-sized unsigned numbers, named as such in messages.
constexpr std::string_view LINE_TYPE = "usize";

template <>
struct Traits<file_ops::FileReadParams> {
  using P = file_ops::FileReadParams;
  static constexpr std::string_view NAME = "FileReadParams";
  static auto fields() {
    return std::tuple{required("file_path", &P::file_path),
                      defaulted("start_line", &P::start_line, std::uint64_t{0}, LINE_TYPE),
                      defaulted("num_lines", &P::num_lines, std::uint64_t{0}, LINE_TYPE)};
  }
};

template <>
struct Traits<file_ops::FileWriteParams> {
  using P = file_ops::FileWriteParams;
  static constexpr std::string_view NAME = "FileWriteParams";
  static auto fields() {
    return std::tuple{required("file_path", &P::file_path), required("content", &P::content)};
  }
};

template <>
struct Traits<file_ops::FileEditParams> {
  using P = file_ops::FileEditParams;
  static constexpr std::string_view NAME = "FileEditParams";
  static auto fields() {
    return std::tuple{required("file_path", &P::file_path), required("old_string", &P::old_string),
                      required("new_string", &P::new_string)};
  }
};

}  // namespace common::record

namespace corvane_client::tools::file_ops {

namespace {

// The most file_read and file_edit take in, both of a file and of the numbered lines made
// of it: files of hundreds of megabytes are read, and no file exhausts the client's memory.
constexpr std::size_t READ_LIMIT = std::size_t{1} << 30;
constexpr std::string_view READ_LIMIT_TEXT = "1 GiB";

// The buffer's pages are faulted in this much at a time, just ahead of the read.
constexpr std::size_t FAULT_STEP = std::size_t{32} << 20;

std::string_view kind_of(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFIFO: return "FIFO";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    default: return "special file";
  }
}

// Up to `size` bytes, fewer only at the end of the file. Failure: errno.
std::expected<std::size_t, int> read_up_to(int fd, char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t n = ::read(fd, data + used, size - used);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    used += static_cast<std::size_t>(n);
  }
  return used;
}

// The whole content of a regular file of at most READ_LIMIT bytes. The buffer is not
// zero-filled first (files can be hundreds of megabytes), and only memory the read reaches is
// touched. A path holding a NUL byte is refused: the system call would cut it there and read
// another file.
std::expected<std::string, std::string> read_bytes(const std::string& path) {
  if (path.contains('\0')) return std::unexpected(common::system_error_text(EINVAL));
  // Without O_NONBLOCK, opening a FIFO waits for a writer, for ever if none comes.
  common::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(common::system_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(common::system_error_text(errno));
  // A directory opens; reading it is what fails.
  if (S_ISDIR(st.st_mode)) return std::unexpected(common::system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("not a regular file ({})", kind_of(st.st_mode)));
  const auto too_large = [] {
    return std::unexpected(fmt::format("file is larger than the {} limit", READ_LIMIT_TEXT));
  };
  if (static_cast<std::uint64_t>(st.st_size) > READ_LIMIT) return too_large();

  // The size is a hint only: files may change while read, and some report none (/proc).
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  std::string bytes;
  std::size_t used = 0;
  bool at_end = false;
  int failure = 0;
  while (true) {
    bytes.resize_and_overwrite(capacity, [&](char* data, std::size_t size) {
      common::advise_huge_pages(data, size);
      while (used < size && !at_end) {
        const std::size_t step = std::min(size - used, FAULT_STEP);
        common::prefault_pages(data + used, step);
        auto got = read_up_to(fd.get(), data + used, step);
        if (!got) {
          failure = got.error();
          break;
        }
        used += *got;
        at_end = *got < step;
      }
      return used;
    });
    if (failure != 0) return std::unexpected(common::system_error_text(failure));
    if (at_end) return bytes;
    if (capacity > READ_LIMIT) return too_large();
    capacity = std::min(capacity * 2, READ_LIMIT + 1);
  }
}

// The file's text; it must be valid UTF-8. Failure: "Cannot read {}: {}".
std::expected<std::string, std::string> read_text(const std::string& path) {
  auto bytes = read_bytes(path);
  if (bytes && !common::utf8::is_valid(*bytes)) bytes = std::unexpected("stream did not contain valid UTF-8");
  if (!bytes) return std::unexpected(fmt::format("Cannot read {}: {}", path, bytes.error()));
  return bytes;
}

// The directory part of a path, as far as there is one: "" for a bare name, none for "/".
std::optional<std::string_view> parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/" || path.empty()) return std::nullopt;
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string_view{};
  std::string_view parent = path.substr(0, slash);
  while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
  return parent.empty() ? std::string_view{"/"} : parent;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and every missing ancestor (0777 before the umask); existing directories
// are fine. Failure: errno (EINVAL for a path holding a NUL byte).
std::expected<void, int> create_directories(std::string_view path) {
  if (path.empty()) return {};
  if (path.contains('\0')) return std::unexpected(EINVAL);
  const std::string dir(path);
  // mkdir's errno is kept before is_directory, whose stat would overwrite it.
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  if (const int error = errno; error != ENOENT) {
    if (is_directory(dir)) return {};
    return std::unexpected(error);
  }
  if (auto parent = parent_of(path)) {
    if (auto created = create_directories(*parent); !created) return created;
  }
  if (::mkdir(dir.c_str(), 0777) == 0) return {};
  const int error = errno;
  if (is_directory(dir)) return {};
  return std::unexpected(error);
}

// Non-overlapping occurrences; the empty text occurs at every character boundary.
std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  if (needle.empty()) return common::utf8::count_scalars(text) + 1;
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::expected<void, std::string> write_text(const std::string& path, std::string_view content) {
  if (auto written = replace_file_contents(path, content); !written)
    return std::unexpected(
        fmt::format("Cannot write {}: {}", path, common::system_error_text(written.error())));
  return {};
}

}  // namespace

Outcome file_read(std::string_view parameters_json) {
  auto params = common::record::read<FileReadParams>(parameters_json);
  if (!params) return std::unexpected("Invalid params: " + params.error().text());
  auto text = read_text(params->file_path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto output = numbered_lines_json(*text, params->start_line, params->num_lines, READ_LIMIT);
  if (!output)
    return std::unexpected(fmt::format("Cannot read {}: its numbered lines would be larger than the {} limit",
                                       params->file_path, READ_LIMIT_TEXT));
  return std::move(*output);
}

Outcome file_write(std::string_view parameters_json) {
  auto params = common::record::read<FileWriteParams>(parameters_json);
  if (!params) return std::unexpected("Invalid params: " + params.error().text());
  if (auto parent = parent_of(params->file_path)) {
    if (auto created = create_directories(*parent); !created)
      return std::unexpected("Cannot create directories: " + common::system_error_text(created.error()));
  }
  if (auto written = write_text(params->file_path, params->content); !written)
    return std::unexpected(std::move(written.error()));
  nlohmann::json output = {{"bytes", params->content.size()}, {"written", true}};
  return output_text(output);
}

Outcome file_edit(std::string_view parameters_json) {
  auto params = common::record::read<FileEditParams>(parameters_json);
  if (!params) return std::unexpected("Invalid params: " + params.error().text());
  auto text = read_text(params->file_path);
  if (!text) return std::unexpected(std::move(text.error()));

  const std::size_t count = count_occurrences(*text, params->old_string);
  if (count == 0) return std::unexpected("old_string not found in " + params->file_path);
  if (count > 1)
    return std::unexpected(
        fmt::format("old_string found {} times in {} \u2014 must be unique", count, params->file_path));
  const std::size_t at = text->find(params->old_string);
  text->replace(at, params->old_string.size(), params->new_string);
  if (auto written = write_text(params->file_path, *text); !written)
    return std::unexpected(std::move(written.error()));
  nlohmann::json output = {{"edited", true}, {"file", params->file_path}};
  return output_text(output);
}

}  // namespace corvane_client::tools::file_ops
