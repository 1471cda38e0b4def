/*
 * Runs glob searches over small trees and mostly compares whole lists of paths, so order and
 * duplicates are pinned as well as membership. A fixture builds one tree and makes it the working
 * directory; its helper sends the parameters, checks the count and hands back the paths. Tests
 * about symbolic links build their own trees and show that `**` follows links, yet ends on cycles
 * and on link graphs with far too many routes to walk.
 */
#include "tools/glob_pattern.hpp"
#include "tools/search.hpp"

#include "test_support.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <stop_token>
#include <thread>
#include <vector>

namespace corvane_client::tools::search {
namespace {

using namespace corvane_client::tools::testing;
using namespace std::string_literals;
using Files = std::vector<std::string>;

// The tree every matching case runs against, with the working directory at its root.
class GlobTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* file :
         {"a.rs", "b.rs", ".hidden.rs", "B.RS", "notes.txt", "src/main.rs", "src/lib.rs", "src/deep/er/x.rs",
          "src/deep/y.txt", "docs/a.md", "docs/b.md", "x[1].txt", "]", "\xC3\xA9t\xC3\xA9.txt"})
      write_file(dir / file, "");
    fs::create_directory(dir / "empty");
    // `linked` gives `src/deep` a second name, and `dangling.rs` points nowhere but must still be
    // listed under its own name.
    fs::create_directory_symlink("src/deep", dir / "linked");
    fs::create_symlink("missing-target", dir / "dangling.rs");
  }

  Files glob(const nlohmann::json& params) {
    auto outcome = glob_files(params.dump());
    if (!outcome) {
      ADD_FAILURE() << outcome.error();
      return {};
    }
    const auto output = parse(*outcome);
    EXPECT_EQ(output["count"], output["files"].size());
    return output["files"].get<Files>();
  }

  ScratchDirectory dir;
  // Declared after `dir` because its initializer reads `dir.path()`. Members are destroyed in
  // reverse order, so the directory outlives this object.
  ScopedWorkingDirectory here{dir.path()};
};

TEST_F(GlobTree, MatchesPerComponentInAscendingByteOrder) {
  const std::pair<std::string, Files> cases[] = {
      {"*.rs", {".hidden.rs", "a.rs", "b.rs", "dangling.rs"}},
      {"?.rs", {"a.rs", "b.rs"}},
      {"*.RS", {"B.RS"}},
      {"[ab].rs", {"a.rs", "b.rs"}},
      {"[!a].rs", {"b.rs"}},
      {"[a-c].*", {"a.rs", "b.rs"}},
      {"[A-Z].*", {"B.RS"}},
      {"x[[]1].txt", {"x[1].txt"}},
      {"[]]", {"]"}},
      {"?t?.txt", {"\xC3\xA9t\xC3\xA9.txt"}},  // "?" is one character, not one byte
      {"src/*.rs", {"src/lib.rs", "src/main.rs"}},
      {"*/*.md", {"docs/a.md", "docs/b.md"}},
      {"**/*.rs",
       {".hidden.rs", "a.rs", "b.rs", "dangling.rs", "linked/er/x.rs", "src/deep/er/x.rs", "src/lib.rs",
        "src/main.rs"}},
      {"src/**/*.txt", {"src/deep/y.txt"}},
      {"src/**/er/x.rs", {"src/deep/er/x.rs"}},
      {"src/**/**/x.rs", {"src/deep/er/x.rs"}},
      {"src/**", {"src/deep", "src/deep/er"}},
      {"*/", {"docs", "empty", "linked", "src"}},
      {"src/deep/er/x.rs", {"src/deep/er/x.rs"}},
      {"./src/lib.rs", {"src/lib.rs"}},
      {"./*.md", {}},
      {"src/../a.rs", {"src/../a.rs"}},
      {"nothing*", {}},
      {"", {}},
      {"a.rs\0x"s, {}},  // no name holds a NUL byte: not "a.rs"
      {"src\0x/*.rs"s, {}},
  };
  for (const auto& [pattern, files] : cases) EXPECT_EQ(glob({{"pattern", pattern}}), files) << pattern;
}

TEST_F(GlobTree, BasePathIsJoinedInFront) {
  const std::string absolute = dir.path().string();
  const std::tuple<std::string, std::string, Files> cases[] = {
      {"src", "*.rs", {"src/lib.rs", "src/main.rs"}},
      {"src/", "*.rs", {"src/lib.rs", "src/main.rs"}},
      {"src///", "*.rs", {"src/lib.rs", "src/main.rs"}},
      {"./", "?.rs", {"a.rs", "b.rs"}},
      {".", "?.rs", {"a.rs", "b.rs"}},
      {absolute, "docs/*.md", {absolute + "/docs/a.md", absolute + "/docs/b.md"}},
      {"docs", "/*.md", {"docs/a.md", "docs/b.md"}},  // an absolute pattern goes below the path
  };
  for (const auto& [path, pattern, files] : cases)
    EXPECT_EQ(glob({{"pattern", pattern}, {"path", path}}), files) << path << " + " << pattern;
}

TEST_F(GlobTree, EmptyOrRootPathListsTheRootDirectory) {
  // The working directory holds a directory `empty`, which `e*` would match, so the `/e` prefix
  // shows that the root was searched instead. What else the root holds depends on the machine, so
  // just `/etc` is required.
  for (const char* path : {"", "/"}) {
    const auto files = glob({{"pattern", "e*"}, {"path", path}});
    EXPECT_NE(std::find(files.begin(), files.end(), "/etc"), files.end()) << path;
    for (const auto& file : files) EXPECT_TRUE(file.starts_with("/e")) << file;
  }
}

TEST_F(GlobTree, NonUtf8NamesAreMatchedAndShownWithReplacementCharacters) {
  // The lone byte `\xFF` is shown as U+FFFD, three bytes in UTF-8, and `?` has to take it as one
  // character.
  write_file(dir / "bad\xFF.log", "");
  EXPECT_EQ(glob({{"pattern", "*.log"}}), Files{"bad\xEF\xBF\xBD.log"});
  EXPECT_EQ(glob({{"pattern", "bad?.log"}}), Files{"bad\xEF\xBF\xBD.log"});
}

TEST_F(GlobTree, UnreadableDirectoriesAreSkippedSilently) {
  write_file(dir / "locked/inside.rs", "");
  fs::permissions(dir / "locked", fs::perms::none);
  in_child_process([&] {
    // Root reads any directory: drop to an unprivileged user first.
    if (::geteuid() == 0) {
      // Opens the scratch directory to the new user while `locked` stays shut. `setgid` comes
      // before `setuid`, which gives up the right to change groups.
      fs::permissions(dir.path(), fs::perms::all);
      ASSERT_EQ(::setgid(65534), 0);
      ASSERT_EQ(::setuid(65534), 0);
    }
    EXPECT_EQ(glob({{"pattern", "**/inside.rs"}}), Files{});
    // The first `*` matches `locked` too, so this shows that failing to read it does not end the
    // walk.
    EXPECT_EQ(glob({{"pattern", "*/*.md"}}), (Files{"docs/a.md", "docs/b.md"}));
  });
}

TEST(Glob, SymbolicLinkCyclesEndTheDescent) {
  ScratchDirectory dir;
  ScopedWorkingDirectory here(dir.path());
  write_file(dir / "loop/a.rs", "");
  // `self` leads back to `loop` and `up` to the directory above it, so `loop/self/a.rs`,
  // `loop/up/loop/a.rs` and ever longer routes name the same file; just the direct one may be
  // listed.
  fs::create_directory_symlink(".", dir / "loop/self");
  fs::create_directory_symlink("..", dir / "loop/up");
  auto outcome = glob_files(R"({"pattern":"loop/**/*.rs"})");
  EXPECT_EQ(outcome, R"({"count":1,"files":["loop/a.rs"]})");
}

// A tree with a few links: to a directory also reached directly, to a sibling's subdirectory,
// up to the root, to itself, around a loop of two, to a file, and nowhere.
TEST(Glob, TreeWithLinksListsEveryRoute) {
  ScratchDirectory dir;
  ScopedWorkingDirectory here(dir.path());
  for (const char* file :
       {"app/main.rs", "app/util/helpers.rs", "lib/core.rs", "lib/nested/deep.rs", "docs/readme.md"})
    write_file(dir / file, "");
  fs::create_directory_symlink("../lib", dir / "app/shared");
  fs::create_directory_symlink("../app/util", dir / "docs/latest");
  fs::create_directory_symlink("..", dir / "lib/home");
  fs::create_directory_symlink(".", dir / "lib/nested/here");
  fs::create_symlink("lib/core.rs", dir / "top.rs");
  fs::create_symlink("nowhere", dir / "broken");
  fs::create_directory(dir / "zone");
  fs::create_directory_symlink("../lib/nested", dir / "zone/back");
  fs::create_directory_symlink("../../zone", dir / "lib/nested/link");
  const std::pair<std::string, Files> cases[] = {
      {"**/*.rs",
       {"app/main.rs", "app/shared/core.rs", "app/shared/nested/deep.rs", "app/util/helpers.rs",
        "docs/latest/helpers.rs", "lib/core.rs", "lib/nested/deep.rs", "top.rs", "zone/back/deep.rs"}},
      {"**",
       {"app",
        "app/shared",
        "app/shared/home",
        "app/shared/nested",
        "app/shared/nested/here",
        "app/shared/nested/link",
        "app/shared/nested/link/back",
        "app/util",
        "docs",
        "docs/latest",
        "lib",
        "lib/home",
        "lib/nested",
        "lib/nested/here",
        "lib/nested/link",
        "lib/nested/link/back",
        "zone",
        "zone/back",
        "zone/back/here",
        "zone/back/link"}},
      {"*/*/*.rs",
       {"app/shared/core.rs", "app/util/helpers.rs", "docs/latest/helpers.rs", "lib/home/top.rs",
        "lib/nested/deep.rs", "zone/back/deep.rs"}},
      {"**/nested/**/*.rs", {"app/shared/nested/deep.rs", "lib/nested/deep.rs"}},
      {"app/**/*.rs",
       {"app/main.rs", "app/shared/core.rs", "app/shared/home/docs/latest/helpers.rs",
        "app/shared/home/top.rs", "app/shared/home/zone/back/deep.rs", "app/shared/nested/deep.rs",
        "app/util/helpers.rs"}},
      {"**/home/**/*.md", {"app/shared/home/docs/readme.md", "lib/home/docs/readme.md"}},
      // "zone" first comes up below "lib/nested", which cuts its one route short: nothing there.
      {"**/deep.rs", {"app/shared/nested/deep.rs", "lib/nested/deep.rs", "zone/back/deep.rs"}},
  };
  for (const auto& [pattern, files] : cases)
    EXPECT_EQ(glob_files(nlohmann::json{{"pattern", pattern}}.dump()),
              nlohmann::json({{"count", files.size()}, {"files", files}}).dump())
        << pattern;
}

// Every route through a DAG of links is listed, in order, without walking them all: 2^40
// routes lead to the bottom, and all but the first few thousand yield nothing new.
TEST(Glob, LinkDagListsItsFirstRoutesInOrder) {
  ScratchDirectory dir;
  ScopedWorkingDirectory here(dir.path());
  lay_link_stack(dir.path(), 40);
  write_file(dir / "20/mid.txt", "");
  // The n-th route of `levels` steps: "a" for a zero bit, "b" for a one, highest bit first.
  const auto route = [](int n, int levels) {
    // For example, n = 5 with 3 levels is binary 101 and gives `0/b/a/b`. With the highest bit
    // first, counting up yields the paths in byte order.
    std::string path = "0";
    for (int bit = levels - 1; bit >= 0; --bit) path += (n >> bit) & 1 ? "/b" : "/a";
    return path;
  };
  Files first_routes;
  // Twenty steps lead from `0` to `20`, by 2^20 routes, and the search returns the first 1000. As
  // 1000 is below 2^10, each of these starts with ten `a` steps.
  for (int n = 0; n < 1000; ++n) first_routes.push_back(route(n, 20) + "/mid.txt");
  const std::pair<std::string, Files> cases[] = {
      {"0/**/nothing", {}},
      {"0/**/mid.txt", first_routes},
      {"0/**/*/*/nothing", {}},
  };
  for (const auto& [pattern, files] : cases) {
    const auto output = parse(glob_files(nlohmann::json{{"pattern", pattern}}.dump()).value());
    EXPECT_EQ(output["files"], files) << pattern;
  }
}

// Past 40 levels no path through the links resolves, so which directories yield nothing
// depends on the route; the walk still ends.
TEST(Glob, LinkDagDeeperThanPathsResolveEnds) {
  ScratchDirectory dir;
  ScopedWorkingDirectory here(dir.path());
  lay_link_stack(dir.path(), 45);
  EXPECT_EQ(glob_files(R"({"pattern":"0/**/nothing"})"), R"({"count":0,"files":[]})");
}

TEST_F(GlobTree, AStopRequestEndsTheWalk) {
  std::stop_source stopped;
  stopped.request_stop();
  // A search stopped before it starts is a success with an empty list, not an error.
  EXPECT_EQ(glob_files(R"({"pattern":"**/*.rs"})", stopped.get_token()), R"({"count":0,"files":[]})");

  std::stop_source stop;
  Files found;
  // The callback returns true, asking to go on, so the token alone ends the walk. The temporary
  // `jthread` joins at the end of its statement, hence the stop is in force before the callback
  // returns and no second path may follow.
  glob::GlobPattern::compile("**/*.rs")->for_each_match(
      [&](const std::string& path) {
        found.push_back(path);
        std::jthread([&] { stop.request_stop(); });  // as a cancel would, from another thread
        return true;
      },
      stop.get_token());
  EXPECT_EQ(found, Files{".hidden.rs"});
}

TEST_F(GlobTree, StopsAtOneThousandPaths) {
  fs::create_directory(dir / "many");
  // Zero padding makes byte order equal to numeric order, so the limit must keep `f0000` to
  // `f0999`, the first by name and not the first that the file system happens to return.
  for (int i = 0; i < 5000; ++i) write_file(dir / fmt::format("many/f{:04}.dat", i), "");
  const auto files = glob({{"pattern", "many/*.dat"}});
  ASSERT_EQ(files.size(), 1000u);
  EXPECT_EQ(files.front(), "many/f0000.dat");
  EXPECT_EQ(files.back(), "many/f0999.dat");
  EXPECT_EQ(glob_files(R"({"pattern":"empty/*"})").value(), R"({"count":0,"files":[]})");
}

TEST(Glob, PatternErrorsNameThePositionInTheFullPattern) {
  // Positions count from zero in the joined pattern. `a**b` fails at 0 alone but at 4 behind
  // `dir/`, and `dir///` gives 4 as well, since its slashes shrink to one. Two letters é put the
  // bracket at 2, although it is the fifth byte. In `[!]` the `]` is a member, so the class is
  // never closed.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"a**b", ".", "0: recursive wildcards must form a single path component"},
      {"src/ab**c.rs", ".", "4: recursive wildcards must form a single path component"},
      {"a**b", "dir", "4: recursive wildcards must form a single path component"},
      {"a**b", "dir///", "4: recursive wildcards must form a single path component"},
      {"**b", ".", "2: recursive wildcards must form a single path component"},
      {"a**", ".", "0: recursive wildcards must form a single path component"},
      {"***", ".", "2: wildcards are either regular `*` or recursive `**`"},
      {"x/****", ".", "4: wildcards are either regular `*` or recursive `**`"},
      {"[ab", ".", "0: invalid range pattern"},
      {"\xC3\xA9\xC3\xA9[", ".", "2: invalid range pattern"},  // characters, not bytes
      {"[!]", ".", "0: invalid range pattern"},
      {"a[/]b", ".", "1: invalid range pattern"},
  };
  for (const auto& [pattern, path, error] : cases) {
    EXPECT_EQ(glob_files(nlohmann::json{{"pattern", pattern}, {"path", path}}.dump()),
              std::unexpected("Invalid glob pattern: Pattern syntax error near position " + error))
        << path << " + " << pattern;
  }
}

TEST(Glob, UnreadableParameters) {
  // `nope` begins like `null`, so the parser fails one character later than for `word`, which
  // begins no JSON value. A missing field is reported at the closing brace, here column 12.
  const std::pair<std::string, std::string> cases[] = {
      {"word", "Invalid params: expected value at line 1 column 1"},
      {"nope", "Invalid params: expected ident at line 1 column 2"},
      {R"({"path":"."})", "Invalid params: missing field `pattern` at line 1 column 12"},
  };
  for (const auto& [json, error] : cases) EXPECT_EQ(glob_files(json), std::unexpected(error)) << json;
}

}  // namespace
}  // namespace corvane_client::tools::search
