// Every local tool, called over the real stream the way the service calls it.
#include "served_client.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

using namespace corvane_e2e;

namespace {

// One tool call and its expected answer. `success` also selects the field that is compared: `text`
// is matched against the output when it is true and against the error when it is false.
struct Step {
  std::string tool;
  std::string parameters;
  // A command that exits with 3 still counts as a success and reports its code in the output; a
  // timeout or a missing field does not.
  bool success;
  std::string text;  // the exact output or error; "$" stands for the work folder
};

std::string expand(std::string text, const std::string& folder) {
  // The search resumes behind the inserted folder, so a "$" inside the folder's own path is not
  // expanded again, which would never end. With folder "/tmp/w", "$/notes" becomes "/tmp/w/notes"
  // and the search goes on at index 6.
  for (auto at = text.find('$'); at != std::string::npos; at = text.find('$', at + folder.size()))
    text.replace(at, 1, folder);
  return text;
}

}  // namespace

// The table also pins details that are easy to break: `start_line` counts from 0 while the printed
// line numbers count from 1, so `start_line` 1 yields the line marked 2. An edit keeps the file's
// "\r\n", which `file_read` hides and `cat` shows.
TEST(LocalTools, EachToolAnswersOverTheStream) {
  ServedClient served({.chrome_on_path = false});
  ASSERT_TRUE(served.init);
  const auto folder = (served.client.directory() / "work").string();

  // In order: later steps read what earlier ones wrote.
  const std::vector<Step> steps = {
      {"file_write", R"({"file_path":"$/notes/a.txt","content":"first\r\nneedle here\n"})", true,
       R"({"bytes":19,"written":true})"},
      {"file_write", R"({"file_path":"$/notes/b.md","content":"needle\nneedle\n"})", true,
       R"({"bytes":14,"written":true})"},
      {"file_read", R"({"file_path":"$/notes/a.txt"})", true,
       R"({"content":"     1\tfirst\n     2\tneedle here","total_lines":2})"},
      {"file_read", R"({"file_path":"$/notes/a.txt","start_line":1,"num_lines":1})", true,
       R"({"content":"     2\tneedle here","total_lines":2})"},
      {"file_edit", R"({"file_path":"$/notes/a.txt","old_string":"needle here","new_string":"pin"})", true,
       R"({"edited":true,"file":"$/notes/a.txt"})"},
      {"file_edit", R"({"file_path":"$/notes/b.md","old_string":"needle","new_string":"x"})", false,
       "old_string found 2 times in $/notes/b.md \u2014 must be unique"},
      {"file_read", R"({"file_path":"$/notes/a.txt"})", true,
       R"({"content":"     1\tfirst\n     2\tpin","total_lines":2})"},
      {"file_read", R"({"file_path":"$/missing.txt"})", false,
       "Cannot read $/missing.txt: No such file or directory (os error 2)"},
      {"ripgrep", R"({"pattern":"needle","path":"$/notes","glob":"*.md"})", true,
       R"({"match_count":2,"matches":"$/notes/b.md:1:needle\n$/notes/b.md:2:needle"})"},
      {"ripgrep", R"({"pattern":"PIN","path":"$/notes/a.txt","case_insensitive":true})", true,
       R"({"match_count":1,"matches":"2:pin"})"},
      {"ripgrep", R"({"pattern":"absent","path":"$/notes"})", true, R"({"match_count":0,"matches":""})"},
      {"glob", R"({"pattern":"notes/*.md","path":"$"})", true, R"({"count":1,"files":["$/notes/b.md"]})"},
      {"shell_execute", R"({"command":"echo out; echo err >&2; exit 3"})", true,
       R"({"exit_code":3,"stderr":"err","stdout":"out"})"},
      {"shell_execute", R"({"command":"cat a.txt","cwd":"$/notes"})", true,
       R"({"exit_code":0,"stderr":"","stdout":"first\r\npin"})"},
      // The writer of a pipeline ends by SIGPIPE when its reader leaves, as in any shell: it
      // never gets to say "ended".
      {"shell_execute", R"({"command":"(while echo y; do :; done; echo ended >&2) | read line"})", true,
       R"({"exit_code":0,"stderr":"","stdout":""})"},
      {"shell_execute", R"({"command":"sleep 5","timeout_secs":1})", false, "Command timed out after 1s"},
      {"shell_execute", "{}", false, "Invalid params: missing field `command` at line 1 column 2"},
  };
  int id = 0;
  for (const auto& step : steps) {
    // The folder is pasted into the JSON text unescaped, so its path must hold no quote or
    // backslash.
    const auto parameters = expand(step.parameters, folder);
    SCOPED_TRACE(step.tool + " " + parameters);
    // The answer is awaited before the next step is sent, which is what lets a step rely on the
    // files left by earlier ones.
    const auto response = served.call(fmt::format("t{}", ++id), step.tool, parameters);
    ASSERT_TRUE(response) << "no answer";
    EXPECT_EQ(response->success(), step.success) << describe(response);
    // Compared as text, not as parsed JSON, so key order and spacing count too.
    EXPECT_EQ(step.success ? response->output() : response->error(), expand(step.text, folder));
    EXPECT_EQ(step.success ? response->error() : response->output(), "");
  }

  // The desktop screenshot is the tests' X screen.
  const auto shot = served.call("shot", "screenshot", "not json at all");
  // The parameters are not JSON, yet the call must succeed: this tool has to work whatever it is
  // given.
  ASSERT_TRUE(shot && shot->success()) << describe(shot);
  const auto image = nlohmann::json::parse(shot->output());
  EXPECT_EQ(image.at("format"), "png");
  EXPECT_EQ(image.at("width"), 1920);
  EXPECT_EQ(image.at("height"), 1080);
  EXPECT_TRUE(image.at("image_base64").get<std::string>().starts_with("iVBORw0KGgo"));  // PNG signature
  // Failed calls, the timeout and the malformed parameters must not have ended the client.
  EXPECT_TRUE(served.client.running());
}
