/*
 * Checks the tool that runs `rg` and turns its output into JSON. Some tests use the real program
 * on a small tree and so need ripgrep installed. Another puts a shell script named `rg` first on
 * the search path, to pin the exact arguments and how output, error text and exit status become a
 * result.
 */
#include "tools/search.hpp"

#include "test_support.hpp"

namespace corvane_client::tools::search {
namespace {

using namespace corvane_client::tools::testing;

class RipgrepTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "a.txt", "alpha\nBeta\nbeta gamma\n-v flag\n");
    write_file(dir / "b.md", "beta in markdown\n");
    // The byte `\xFF` is not valid UTF-8 and has to come back as a replacement character, since
    // JSON text cannot carry it.
    write_file(dir / "bad.txt", "beta \xFF bytes\n");
  }

  ScratchDirectory dir;
  ScopedWorkingDirectory here{dir.path()};
};

TEST_F(RipgrepTree, SearchesWithTheFixedArguments) {
  struct Case {
    nlohmann::json params;
    std::size_t match_count;
    std::string matches;
  };
  // With a single file as path the lines carry no file name, while a search of the default path
  // puts `./` and the name in front. Finding nothing is a success with count 0.
  const Case cases[] = {
      {{{"pattern", "alpha"}, {"path", "a.txt"}}, 1, "1:alpha"},
      {{{"pattern", "beta"}, {"path", "a.txt"}}, 1, "3:beta gamma"},
      {{{"pattern", "beta"}, {"path", "a.txt"}, {"case_insensitive", true}}, 2, "2:Beta\n3:beta gamma"},
      {{{"pattern", "beta"}, {"glob", "*.md"}}, 1, "./b.md:1:beta in markdown"},
      {{{"pattern", "BETA"}, {"glob", "*.md"}, {"case_insensitive", true}}, 1, "./b.md:1:beta in markdown"},
      {{{"pattern", "-v"}, {"path", "a.txt"}}, 1, "4:-v flag"},  // a pattern, not an option
      {{{"pattern", "bytes"}, {"path", "bad.txt"}}, 1, "1:beta \xEF\xBF\xBD bytes"},
      {{{"pattern", "nowhere"}}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params.dump());
    auto outcome = ripgrep_search(c.params.dump());
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(parse(*outcome), (nlohmann::json{{"match_count", c.match_count}, {"matches", c.matches}}));
  }
}

TEST_F(RipgrepTree, DefaultPathSearchesTheWorkingDirectory) {
  // `gamma` stands in one file alone, so the order in which `rg` visits files cannot change the
  // text.
  auto outcome = ripgrep_search(R"({"pattern":"gamma"})");
  EXPECT_EQ(outcome.value(), R"({"match_count":1,"matches":"./a.txt:3:beta gamma"})");
}

TEST_F(RipgrepTree, LimitsMatchesPerFile) {
  std::string many;
  for (int i = 0; i < 150; ++i) many += "hit\n";
  write_file(dir / "many.txt", many);
  EXPECT_EQ(parse(ripgrep_search(R"({"pattern":"hit","path":"many.txt"})").value())["match_count"], 100);
}

TEST_F(RipgrepTree, FailuresOfRg) {
  // The unclosed group is a syntax error. Just the start and the final newline are checked, as the
  // wording in between belongs to ripgrep.
  auto invalid = ripgrep_search(R"({"pattern":"("})");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_TRUE(invalid.error().starts_with("rg failed: ")) << invalid.error();
  EXPECT_TRUE(invalid.error().ends_with("\n")) << "rg's message is passed on untrimmed";

  // Cut at the NUL byte, the pattern would be "alpha" and match.
  EXPECT_EQ(ripgrep_search(R"({"pattern":"alpha\u0000x","path":"a.txt"})"),
            std::unexpected(
                std::string("Failed to run rg: Invalid argument (os error 22). Is ripgrep installed?")));

  auto missing = ripgrep_search(R"({"pattern":"x","path":"no-such-dir"})");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("rg failed: no-such-dir: ")) << missing.error();
}

TEST_F(RipgrepTree, MissingRgIsReported) {
  // The scratch directory, which holds no `rg`, becomes the whole search path, so an installed
  // program is not found.
  const ScopedEnv path{{"PATH", dir.path().string()}};
  EXPECT_EQ(ripgrep_search(R"({"pattern":"x"})"),
            std::unexpected(std::string(
                "Failed to run rg: No such file or directory (os error 2). Is ripgrep installed?")));
}

// A stand-in `rg` first on the search path shows what the tool hands to it and makes of its
// answers.
TEST(RipgrepCommandLine, ArgumentsAndOutcomesOfAStandIn) {
  ScratchDirectory bin;
  const ScopedEnv path{{"PATH", bin.path().string() + ":" + ScopedEnv::current("PATH").value_or("")}};
  struct Case {
    std::string script;
    nlohmann::json params;
    Outcome outcome;
  };
  // The first script prints one argument per line, so `match_count` is their number: four fixed
  // options, `--`, the pattern and the default path make 7, and `-i`, `--glob` and its value raise
  // that to 10. The `--` keeps `-x` and `-dir` from being read as options. Exit status 1 is a
  // success without matches, even with a warning; status 2 or death by a signal is an error, and
  // output already printed is dropped.
  const Case cases[] = {
      {R"(printf '%s\n' "$@")",
       {{"pattern", "p"}},
       R"({"match_count":7,"matches":"--max-count=100\n--line-number\n--no-heading\n--color=never\n--\np\n."})"},
      {R"(printf '%s\n' "$@")",
       {{"pattern", "-x"}, {"path", "-dir"}, {"glob", "*.md"}, {"case_insensitive", true}},
       R"({"match_count":10,"matches":"--max-count=100\n--line-number\n--no-heading\n--color=never\n-i\n--glob\n*.md\n--\n-x\n-dir"})"},
      {"readlink /proc/self/fd/0; pwd",
       {{"pattern", "p"}},
       R"({"match_count":2,"matches":"/dev/null\n)" + fs::current_path().string() + R"("})"},
      // Lines are counted before trimming.
      {R"(printf '\n\n a \n')", {{"pattern", "p"}}, R"({"match_count":3,"matches":"a"})"},
      {"printf 'x'", {{"pattern", "p"}}, R"({"match_count":1,"matches":"x"})"},
      {"echo warning >&2; exit 1", {{"pattern", "p"}}, R"({"match_count":0,"matches":""})"},
      {"echo found; echo ' bad ' >&2; exit 2",
       {{"pattern", "p"}},
       std::unexpected(std::string("rg failed:  bad \n"))},
      {"echo dying >&2; kill -9 $$", {{"pattern", "p"}}, std::unexpected(std::string("rg failed: dying\n"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    write_file(bin / "rg", "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(bin / "rg", fs::perms(0755));
    EXPECT_EQ(ripgrep_search(c.params.dump()), c.outcome);
  }
}

TEST(Ripgrep, UnreadableParameters) {
  // Column 39 is the closing quote of `"yes"`. An array is read by position, so after four values
  // the `1` at column 19 is surplus.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"pattern":"x","case_insensitive":"yes"})",
       "Invalid params: invalid type: string \"yes\", expected a boolean at line 1 column 39"},
      {R"(["x",".","",false,1])", "Invalid params: trailing characters at line 1 column 19"},
  };
  for (const auto& [json, error] : cases) {
    auto outcome = ripgrep_search(json);
    ASSERT_FALSE(outcome.has_value()) << json;
    EXPECT_EQ(outcome.error(), error);
  }
}

}  // namespace
}  // namespace corvane_client::tools::search
