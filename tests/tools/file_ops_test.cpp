/*
 * Checks the read, write and edit tools through the JSON text they take and the result or error
 * text they return. The tests lay out files in a scratch directory, call a tool, compare its whole
 * answer, and then look at the disk for content, mode and leftovers. Reads go through one helper
 * that folds success and failure into a single string. Scenarios that change limits, mounts or
 * user ids run in a child process, so later tests keep the normal environment.
 */
#include "tools/file_ops.hpp"

#include "test_support.hpp"

#include <fmt/format.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <limits>

namespace corvane_client::tools::file_ops {
namespace {

using namespace corvane_client::tools::testing;
using namespace std::string_literals;

// A `count` of zero means no upper bound, so the defaults read the whole file. Errors come back
// with the prefix `error: `, which lets one string comparison cover both outcomes.
std::string read_output(const std::string& path, std::uint64_t start = 0, std::uint64_t count = 0) {
  auto outcome =
      file_read(nlohmann::json{{"file_path", path}, {"start_line", start}, {"num_lines", count}}.dump());
  if (!outcome) return "error: " + outcome.error();
  return *outcome;
}

// `content` goes in verbatim and must already be JSON-escaped: callers pass raw strings, in which
// `\n` is a backslash and an n, as in the tool's output.
std::string content_json(std::string_view content, int total) {
  return fmt::format(R"({{"content":"{}","total_lines":{}}})", content, total);
}

TEST(FileRead, NumbersTheLinesOfTheWindow) {
  ScratchDirectory dir;
  const std::string file = dir / "f.txt";
  const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string text;
    std::uint64_t start, count;
    std::string expected;
  };
  const Case cases[] = {
      {"a\r\nb\n", 0, 0, content_json(R"(     1\ta\n     2\tb)", 2)},
      {"", 0, 0, content_json("", 0)},
      {"\n", 0, 0, content_json(R"(     1\t)", 1)},
      {"one\n\n", 0, 0, content_json(R"(     1\tone\n     2\t)", 2)},
      {"no feed", 0, 0, content_json(R"(     1\tno feed)", 1)},
      {"lone\rcr\r", 0, 0, content_json(R"(     1\tlone\rcr\r)", 1)},
      {"x\r\r\n", 0, 0, content_json(R"(     1\tx\r)", 1)},
      {"1\n2\n3\n", 1, 1, content_json(R"(     2\t2)", 3)},
      {"1\n2\n3", 10, 0, content_json("", 3)},
      {"1\n2\n3", 3, 5, content_json("", 3)},
      {"1\n2\n3", 1, all, content_json(R"(     2\t2\n     3\t3)", 3)},
      {"1\n2\n3", all, all, content_json("", 3)},
      {"tab\there \"q\" \\ \x01\x1f\x7f/\xC3\xA9", 0, 0,
       content_json(R"(     1\ttab\there \"q\" \\ \u0001\u001f)"
                    "\x7f/\xC3\xA9",
                    1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(file, c.text);
    EXPECT_EQ(read_output(file, c.start, c.count), c.expected);
  }
}

TEST(FileRead, LineNumbersWiderThanSixDigitsAreWrittenInFull) {
  ScratchDirectory dir;
  // A million empty lines and then `last` make 1,000,001 lines. The zero-based start 999,999
  // leaves the final two, whose seven-digit numbers exceed the usual six columns.
  write_file(dir / "long.txt", std::string(1'000'000, '\n') + "last\n");
  EXPECT_EQ(read_output(dir / "long.txt", 999'999, 0),
            content_json(R"(1000000\t\n1000001\tlast)", 1'000'001));
}

TEST(FileRead, FailuresNameThePath) {
  ScratchDirectory dir;
  write_file(dir / "bad.txt", "ok\n\xC3\x28 broken\n");
  write_file(dir / "plain", "x");
  // The `s` suffix builds the string with its length, so the NUL and the bytes behind it stay in
  // the path; a plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "missing", ": No such file or directory (os error 2)"},
      {dir.path().string(), ": Is a directory (os error 21)"},
      {dir / "bad.txt", ": stream did not contain valid UTF-8"},
      {dir / "plain/below", ": Not a directory (os error 20)"},
      {"", ": No such file or directory (os error 2)"},
      {dir / "plain\0more"s, ": Invalid argument (os error 22)"},  // not "plain"
  };
  for (const auto& [path, reason] : cases)
    EXPECT_EQ(read_output(path), "error: Cannot read " + path + reason);
}

TEST(FileRead, TildeIsNotExpanded) {
  ScratchDirectory dir;
  // With the scratch directory as working directory, the relative path leads to a directory
  // literally named `~`.
  ScopedWorkingDirectory here(dir.path());
  write_file(dir / "~/notes.txt", "literal\n");
  EXPECT_EQ(read_output("~/notes.txt"), content_json(R"(     1\tliteral)", 1));
}

TEST(FileRead, InvalidUtf8IsFoundAnywhereInALargeFile) {
  ScratchDirectory dir;
  // Puts the fault 100,000 bytes in, so a check of just the first part of the file would miss it.
  std::string text(100'000, 'a');
  text += "\xE2\x82";  // truncated sequence right before ASCII
  text += std::string(100'000, 'b');
  write_file(dir / "big.txt", text);
  EXPECT_EQ(read_output(dir / "big.txt"),
            "error: Cannot read " + (dir / "big.txt") + ": stream did not contain valid UTF-8");
  text.replace(100'000, 2, "\xE2\x82\xAC");
  write_file(dir / "big.txt", text);
  EXPECT_TRUE(parse(read_output(dir / "big.txt"))["content"].get<std::string>().ends_with("b"));
}

// The column is that of the last character of the bad number: `{"file_path":"x","start_line":`
// takes 30 characters, so the `1` of `-1` stands at 32.
TEST(FileRead, UnreadableParameters) {
  EXPECT_EQ(file_read(R"({"file_path":"x","start_line":-1})"),
            std::unexpected(std::string(
                "Invalid params: invalid value: integer `-1`, expected usize at line 1 column 32")));
  EXPECT_EQ(file_read(R"({"file_path":"x","num_lines":1.5})"),
            std::unexpected(std::string(
                "Invalid params: invalid type: floating point `1.5`, expected usize at line 1 column 32")));
}

TEST(FileWrite, WritesAndCreatesDirectories) {
  ScratchDirectory dir;
  const std::string file = dir / "new/deeper/f.txt";
  EXPECT_EQ(file_write(nlohmann::json{{"file_path", file}, {"content", "\xC3\xA9"}}.dump()),
            R"({"bytes":2,"written":true})");
  EXPECT_EQ(read_file(file), "\xC3\xA9");
  // A umask of 022 takes write permission from group and others, so a new file gets 0644 and a new
  // directory 0755. Under another umask these two checks can fail.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0666 & ~0022)) << "umask 022 assumed";
  EXPECT_EQ(fs::status(dir / "new").permissions(), fs::perms(0777 & ~0022));

  EXPECT_EQ(file_write(nlohmann::json{{"file_path", file}, {"content", ""}}.dump()),
            R"({"bytes":0,"written":true})");
  EXPECT_EQ(read_file(file), "");

  ScopedWorkingDirectory here(dir.path());
  EXPECT_EQ(file_write(R"({"file_path":"bare.txt","content":"x"})"), R"({"bytes":1,"written":true})");
  EXPECT_EQ(read_file(dir / "bare.txt"), "x");
}

TEST(FileWrite, FailuresAreReported) {
  ScratchDirectory dir;
  write_file(dir / "file", "keep");
  // The message tells the stage. Creating the parents comes first: a regular file as the direct
  // parent gives `File exists`, one higher up gives `Not a directory`. With the parents in place,
  // a path that names a directory or ends in a slash fails in the write stage, whose message names
  // the path.
  const std::pair<std::string, std::string> cases[] = {
      {dir / "file/x.txt", "Cannot create directories: File exists (os error 17)"},
      {dir / "file/sub/x.txt", "Cannot create directories: Not a directory (os error 20)"},
      {dir.path().string(), "Cannot write " + dir.path().string() + ": Is a directory (os error 21)"},
      {dir / "fresh/", "Cannot write " + (dir / "fresh/") + ": Is a directory (os error 21)"},
      {"", "Cannot write : No such file or directory (os error 2)"},
      // A NUL byte would cut the path short at "file" (or at "dir") in the system calls.
      {dir / "file\0x"s, "Cannot write " + (dir / "file\0x"s) + ": Invalid argument (os error 22)"},
      {dir / "dir\0x/f.txt"s, "Cannot create directories: Invalid argument (os error 22)"},
  };
  for (const auto& [path, error] : cases)
    EXPECT_EQ(file_write(nlohmann::json{{"file_path", path}, {"content", "new"}}.dump()),
              std::unexpected(error))
        << path;
  EXPECT_EQ(read_file(dir / "file"), "keep");
  EXPECT_FALSE(fs::exists(dir / "dir"));
  EXPECT_EQ(file_write(R"({"file_path":"x"})"),
            std::unexpected(std::string("Invalid params: missing field `content` at line 1 column 17")));
}

// Guards what a plain replacement by rename would lose: a fresh file has its own mode, takes the
// place of a symbolic link, and splits off from other hard links.
TEST(FileWrite, KeepsModeAndWritesThroughSymbolicLinks) {
  ScratchDirectory dir;
  write_file(dir / "script.sh", "old");
  fs::permissions(dir / "script.sh", fs::perms(0750));
  fs::create_symlink("script.sh", dir / "link");
  EXPECT_TRUE(file_write(nlohmann::json{{"file_path", dir / "link"}, {"content", "new"}}.dump()).has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_file(dir / "script.sh"), "new");
  EXPECT_EQ(fs::status(dir / "script.sh").permissions(), fs::perms(0750));
  // A link to a file that does not exist yet creates that file.
  fs::create_symlink("later.txt", dir / "pending");
  EXPECT_TRUE(
      file_write(nlohmann::json{{"file_path", dir / "pending"}, {"content", "made"}}.dump()).has_value());
  EXPECT_EQ(read_file(dir / "later.txt"), "made");
  // Hard links keep sharing the content.
  fs::create_hard_link(dir / "script.sh", dir / "hard");
  EXPECT_TRUE(
      file_write(nlohmann::json{{"file_path", dir / "hard"}, {"content", "shared"}}.dump()).has_value());
  EXPECT_EQ(read_file(dir / "script.sh"), "shared");
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".corvane-")) << "temporary file left behind";
}

TEST(FileWriteFailure, FailedWritesLeaveTheOldContent) {
  // Each scenario runs in a child process: under a file-size limit, and on a full file system.
  ScratchDirectory dir;
  const std::string old_content = "old content\n";
  // Tries a 256 KiB write and then an edit that would grow the 12 bytes of old content to 262,153,
  // both too large for either scenario. `ASSERT_FALSE` leaves just this lambda.
  auto check = [&](const std::string& file) {
    const std::string big(256 * 1024, 'x');
    auto written = file_write(nlohmann::json{{"file_path", file}, {"content", big}}.dump());
    ASSERT_FALSE(written.has_value());
    EXPECT_TRUE(written.error().starts_with("Cannot write " + file + ": ")) << written.error();
    EXPECT_EQ(read_file(file), old_content) << "the old content must survive";
    auto edited =
        file_edit(nlohmann::json{{"file_path", file}, {"old_string", "old"}, {"new_string", big}}.dump());
    EXPECT_FALSE(edited.has_value());
    EXPECT_EQ(read_file(file), old_content);
  };
  // A file-size limit: writes past 64 KiB fail with EFBIG.
  write_file(dir / "limited.txt", old_content);
  // `SIGXFSZ` has to be ignored first, since its default action kills the process before the write
  // can return an error. An unprivileged process cannot raise a lowered hard limit again, so the
  // limit has to end with the child.
  in_child_process([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64 * 1024, 64 * 1024};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    check(dir / "limited.txt");
  });
  // A full file system (root only: a private tmpfs of 128 KiB).
  if (::geteuid() == 0) {
    in_child_process([&] {
      // The new mount namespace alone is not enough: under a shared root, mounts would still
      // propagate to the parent namespace, so `/` is made private before the tmpfs is mounted. The
      // tmpfs goes away with the namespace.
      ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
      ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
      fs::create_directory(dir / "mnt");
      ASSERT_EQ(::mount("tmpfs", (dir / "mnt").c_str(), "tmpfs", 0, "size=128k"), 0) << std::strerror(errno);
      write_file(dir / "mnt/full.txt", old_content);
      check(dir / "mnt/full.txt");
      EXPECT_EQ(std::distance(fs::directory_iterator(dir / "mnt"), fs::directory_iterator()), 1)
          << "temporary file left behind";
    });
  }
}

TEST(FileWriteFailure, DirectoryWithoutWritePermissionFallsBackToWritingInPlace) {
  ScratchDirectory dir;
  write_file(dir / "locked/file.txt", "old");
  // Mode 0555 allows entering the directory but not creating or renaming entries, so no temporary
  // file can be placed beside the target, while the target itself can still be opened for writing.
  fs::permissions(dir / "locked", fs::perms(0555));
  in_child_process([&] {
    if (::geteuid() == 0) {
      // Root may write anywhere: act as an unprivileged user who owns only the file.
      ASSERT_EQ(::chown((dir / "locked/file.txt").c_str(), 65534, 65534), 0);
      // The scratch directory has to let other users through, or the new user could not reach the
      // file. The group is changed before the user, because `setgid` needs the privilege that
      // `setuid` gives up.
      fs::permissions(dir.path(), fs::perms(0755));
      ASSERT_EQ(::setgid(65534), 0);
      ASSERT_EQ(::setuid(65534), 0);
    }
    EXPECT_EQ(file_write(nlohmann::json{{"file_path", dir / "locked/file.txt"}, {"content", "new"}}.dump()),
              R"({"bytes":3,"written":true})");
    EXPECT_EQ(read_file(dir / "locked/file.txt"), "new");
    EXPECT_EQ(
        file_write(nlohmann::json{{"file_path", dir / "locked/other.txt"}, {"content", "x"}}.dump()),
        std::unexpected("Cannot write " + (dir / "locked/other.txt") + ": Permission denied (os error 13)"));
    // mkdir's own error, not that of a later look at the directory it failed to make.
    for (const char* below : {"locked/sub/x.txt", "locked/sub/deeper/x.txt"})
      EXPECT_EQ(file_write(nlohmann::json{{"file_path", dir / below}, {"content", "x"}}.dump()),
                std::unexpected(std::string("Cannot create directories: Permission denied (os error 13)")))
          << below;
  });
  // Removing the file needs write permission on its directory, so that is given back before the
  // scratch directory goes out of scope.
  fs::permissions(dir / "locked", fs::perms(0755));
}

TEST(FileEdit, ReplacesTheOneOccurrence) {
  ScratchDirectory dir;
  const std::string file = dir / "f.txt";
  struct Case {
    std::string text, old_string, new_string;
    std::string outcome;  // "" for success
    std::string after;
  };
  const std::string f = file;
  // An empty `old_string` matches at each character boundary: once in an empty file, twice around
  // `x`, and four times in the three letters of `été`, whose five bytes would give six. In `aaa`
  // the search for `aa` resumes behind the first hit and finds no second one, so the edit yields
  // `ba`.
  const Case cases[] = {
      {"hello world", "world", "there", "", "hello there"},
      {"aaa", "aa", "b", "", "ba"},  // occurrences do not overlap
      {"", "", "new", "", "new"},
      {"x", "", "y", "old_string found 2 times in " + f + " \u2014 must be unique", "x"},
      {"\xC3\xA9t\xC3\xA9", "", "y", "old_string found 4 times in " + f + " \u2014 must be unique",
       "\xC3\xA9t\xC3\xA9"},
      {"ab ab", "ab", "c", "old_string found 2 times in " + f + " \u2014 must be unique", "ab ab"},
      {"abc", "zzz", "c", "old_string not found in " + f, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.old_string);
    write_file(file, c.text);
    auto outcome = file_edit(
        nlohmann::json{{"file_path", file}, {"old_string", c.old_string}, {"new_string", c.new_string}}
            .dump());
    if (c.outcome.empty())
      EXPECT_EQ(outcome, nlohmann::json({{"edited", true}, {"file", file}}).dump());
    else
      EXPECT_EQ(outcome, std::unexpected(c.outcome));
    EXPECT_EQ(read_file(file), c.after);
  }
}

TEST(FileEdit, ReadFailuresAndModeKept) {
  ScratchDirectory dir;
  write_file(dir / "bad.txt", "\xFF");
  EXPECT_EQ(
      file_edit(
          nlohmann::json{{"file_path", dir / "bad.txt"}, {"old_string", "a"}, {"new_string", "b"}}.dump()),
      std::unexpected("Cannot read " + (dir / "bad.txt") + ": stream did not contain valid UTF-8"));
  EXPECT_EQ(
      file_edit(
          nlohmann::json{{"file_path", dir / "none/x"}, {"old_string", "a"}, {"new_string", "b"}}.dump()),
      std::unexpected("Cannot read " + (dir / "none/x") + ": No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(dir / "none")) << "file_edit creates no directories";

  write_file(dir / "run.sh", "echo a");
  fs::permissions(dir / "run.sh", fs::perms(0700));
  // `a` occurs once in `echo a`, so the match is unique, and the rewrite has to keep the execute
  // bit.
  EXPECT_TRUE(
      file_edit(
          nlohmann::json{{"file_path", dir / "run.sh"}, {"old_string", "a"}, {"new_string", "b"}}.dump())
          .has_value());
  EXPECT_EQ(read_file(dir / "run.sh"), "echo b");
  EXPECT_EQ(fs::status(dir / "run.sh").permissions(), fs::perms(0700));
}

}  // namespace
}  // namespace corvane_client::tools::file_ops
