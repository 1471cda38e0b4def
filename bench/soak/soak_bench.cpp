// The real corvane-client (window open on the tests' X server, real Chromium) answering mixed local
// and browser tool calls for a while: its anonymous and resident memory, threads and descriptors
// sampled every 5 s, then again 30 s after the last call. Run under scripts/with-test-env.
//   soak_bench [SECONDS]   (default: SOAK_SECONDS from the environment, else 600)
#include "client_process.hpp"
#include "http_server.hpp"
#include "test_server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using corvane_test::ClientProcess;
using corvane_test::HttpServer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr auto SAMPLE_EVERY = 5s;
constexpr auto IDLE_WAIT = 30s;

// Memory figures are in MB, converted from the kB of /proc by dividing by 1024.
struct Sample {
  double seconds = 0;  // since the soak began
  double rss_mb = 0;
  double anon_mb = 0;         // RssAnon of /proc/PID/status
  double rollup_anon_mb = 0;  // Anonymous of /proc/PID/smaps_rollup
  long threads = 0;
  long fds = 0;
};

// The first number after "NAME:" in a /proc file of "NAME: value" lines.
long field_of(const fs::path& file, std::string_view name) {
  std::ifstream in(file);
  // The colon must follow the name directly, so that a longer name with the same beginning does
  // not match. std::stol skips the padding and stops at the unit: "VmRSS:   81920 kB" gives 81920.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':')
      return std::stol(line.substr(name.size() + 1));
  // A file that cannot be opened yields no lines and ends here too, so a client that has gone
  // stops the sampling with an error instead of a zero.
  throw std::runtime_error(fmt::format("no {} in {}", name, file.string()));
}

// The files are read one after another while the client works, so the figures of one sample are
// close in time but not from a single instant.
Sample sample_of(pid_t pid, Clock::time_point start) {
  const fs::path proc = fmt::format("/proc/{}", pid);
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.rss_mb = static_cast<double>(field_of(proc / "status", "VmRSS")) / 1024.0;
  s.anon_mb = static_cast<double>(field_of(proc / "status", "RssAnon")) / 1024.0;
  s.rollup_anon_mb = static_cast<double>(field_of(proc / "smaps_rollup", "Anonymous")) / 1024.0;
  s.threads = field_of(proc / "status", "Threads");
  // The directory holds one entry per open descriptor.
  s.fds = std::distance(fs::directory_iterator(proc / "fd"), fs::directory_iterator{});
  return s;
}

void print(const char* label, const Sample& s) {
  fmt::print("{:<8} {:6.0f} s  anon {:6.1f} MB (smaps {:6.1f})  rss {:6.1f} MB  threads {:3}  fds {:3}\n",
             label, s.seconds, s.anon_mb, s.rollup_anon_mb, s.rss_mb, s.threads, s.fds);
  // Shows each sample at once even when the output goes to a pipe or a file.
  std::fflush(stdout);
}

std::string big_page() {
  std::string body = "<!doctype html><html><head><title>Soak</title></head><body><h1>Ready</h1><ul>";
  for (int i = 0; i < 2000; ++i)
    body += fmt::format(
        "<li><a href='#{0}'>Item {0}</a> <button>Buy {0}</button> <input aria-label='Qty {0}'> "
        "<span>{0}</span></li>",
        i);
  return body + "</ul><script>for (let i = 0; i < 200; ++i) console.log('line ' + i)</script></body></html>";
}

// The argument wins over the environment. Text that does not start with a number makes std::stol
// throw.
std::chrono::seconds soak_length(int argc, char** argv) {
  if (argc > 1) return std::chrono::seconds(std::stol(argv[1]));
  if (const char* env = std::getenv("SOAK_SECONDS")) return std::chrono::seconds(std::stol(env));
  return 600s;
}

// Every call of every driver goes through here: sent, then answered within the wait, or counted.
class Calls {
 public:
  explicit Calls(std::shared_ptr<corvane_test::Session> session) : session_(std::move(session)) {}

  // Runs on several driver threads at once over one session. Each call has its own id and waits
  // for the response with that id, so answers may come in any order. Returns the output, or an
  // empty string when no answer came.
  std::string call(const std::string& tool, const std::string& parameters) {
    const auto id = fmt::format("s{}", ++next_id_);
    {
      // Held for the count only. Keeping it through the wait would make the drivers take turns,
      // and the client would no longer get overlapping calls.
      std::lock_guard lock(mutex_);
      ++sent_[tool];
    }
    // A closed stream is thrown, not counted, since no later call could succeed either.
    if (!session_->send(id, tool, parameters)) throw std::runtime_error("the stream closed");
    const auto response = session_->response_for(id, 180s);
    std::lock_guard lock(mutex_);
    if (!response) {
      ++unanswered_;
      fmt::print("no answer to {} {}\n", tool, parameters);
      return {};
    }
    if (!response->success()) {
      ++failed_;
      fmt::print("{} failed: {}\n", tool, response->error());
    }
    return response->output();
  }

  // Totals per tool; true when every call was answered with success.
  bool report() const {
    std::lock_guard lock(mutex_);
    long total = 0;
    std::string per_tool;
    for (const auto& [tool, count] : sent_) {
      total += count;
      per_tool += fmt::format(" {} {}", tool, count);
    }
    fmt::print("calls: {} sent, {} unanswered, {} failed;{}\n", total, unanswered_, failed_, per_tool);
    return unanswered_ == 0 && failed_ == 0;
  }

 private:
  std::shared_ptr<corvane_test::Session> session_;
  std::atomic<long> next_id_ = 0;
  // Guards sent_, unanswered_ and failed_. The id counter is atomic and needs no lock. Mutable so
  // that the const report can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, long> sent_;
  long unanswered_ = 0;
  long failed_ = 0;
};

// Pages: a large one opened, read and shot, a small one navigated to, the large one again, closed.
void browser_round(Calls& calls, const std::string& big, const std::string& small) {
  const auto opened = calls.call("new_page", fmt::format(R"({{"url":"{}"}})", big));
  calls.call("take_snapshot", "{}");
  calls.call("list_console_messages", "{}");
  calls.call("list_network_requests", "{}");
  calls.call("evaluate_script", R"({"expression":"document.querySelectorAll('li').length"})");
  calls.call("take_screenshot", "{}");
  calls.call("navigate_page", fmt::format(R"({{"url":"{}"}})", small));
  calls.call("take_snapshot", "{}");
  calls.call("navigate_page", fmt::format(R"({{"url":"{}"}})", big));
  calls.call("take_snapshot", "{}");
  calls.call("list_console_messages", "{}");
  // "Opened new page N at ..."
  const auto page_id =
      opened.substr(opened.find("page ") + 5, opened.find(" at ") - opened.find("page ") - 5);
  // For "Opened new page 12 at ...", "page " is at 11 and " at " at 18, so the id starts at 16 and
  // has 18 - 11 - 5 = 2 characters: "12". It goes into the JSON unquoted, as a number. Closing the
  // page keeps open pages from piling up over the rounds, which would look like a leak.
  calls.call("close_page", fmt::format(R"({{"page_id":{}}})", page_id));
}

// File tools on a file of about 80 KB in `dir`, glob and ripgrep over `tree`.
void local_round(Calls& calls, const fs::path& dir, const fs::path& tree, int round) {
  // Each driver passes its own `dir`; with a shared one, the write of one driver could undo the
  // marker that the other is about to edit.
  const auto file = (dir / "notes.txt").string();
  std::string content;  // JSON-escaped already
  for (int line = 0; line < 2000; ++line)
    content += fmt::format("line {} of round {}: some text\\n", line, round);
  // The text file_edit looks for, present once. The edit turns it into marker-B, so each round has
  // to write the file anew before editing.
  content += "marker-A\\n";
  calls.call("shell_execute", R"({"command":"echo soak; ls -la"})");
  calls.call("file_write", fmt::format(R"({{"file_path":"{}","content":"{}"}})", file, content));
  calls.call("file_read", fmt::format(R"({{"file_path":"{}"}})", file));
  calls.call("file_edit",
             fmt::format(R"({{"file_path":"{}","old_string":"marker-A","new_string":"marker-B"}})", file));
  // `tree` is only read, so the drivers can share it. Both searches match in each of its 500
  // files.
  calls.call("glob", fmt::format(R"({{"pattern":"**/*.txt","path":"{}"}})", tree.string()));
  calls.call("ripgrep", fmt::format(R"({{"pattern":"needle [0-9]+","path":"{}"}})", tree.string()));
  // Every fourth round, starting with round 0, so the warm-up round includes a screenshot.
  if (round % 4 == 0) calls.call("screenshot", "{}");
}

// A small tree for glob and ripgrep.
void make_tree(const fs::path& dir) {
  for (int d = 0; d < 10; ++d) {
    fs::create_directories(dir / fmt::format("d{}", d));
    for (int f = 0; f < 50; ++f)
      std::ofstream(dir / fmt::format("d{}/f{}.txt", d, f)) << fmt::format("text\nneedle {}\nmore text\n", f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto length = soak_length(argc, argv);
  HttpServer pages(std::map<std::string, std::string>{
      {"/big.html", big_page()},
      {"/small.html",
       "<!doctype html><title>Small</title><p>A small page.</p><script>console.log('small')</script>"}});
  corvane_test::TestServer server;
  ClientProcess client({.server_url = server.url()});
  auto session = server.wait_session(1, 60s);
  // The first response is the client's registration; taking it here means the tool calls start
  // with a client that is ready.
  if (!session || !session->next_response(60s)) throw std::runtime_error("the client did not register");
  const auto tree = client.directory() / "tree";
  make_tree(tree);
  Calls calls(session);
  const auto big = pages.url("/big.html");
  const auto small = pages.url("/small.html");

  // One round of each first, so that Chrome runs and every kind of call has been made once.
  browser_round(calls, big, small);
  local_round(calls, client.directory(), tree, 0);

  // Taken after the warm-up, so starting Chrome counts neither towards the length nor in the first
  // sample.
  const auto start = Clock::now();
  const auto end = start + length;
  std::atomic<bool> stop = false;
  std::vector<Sample> samples{sample_of(client.pid(), start)};
  print("first", samples.front());
  std::vector<std::jthread> drivers;
  // A single browser driver: apart from close_page, its calls name no page, so a second one could
  // change the page between two steps of a round.
  drivers.emplace_back([&] {
    while (Clock::now() < end) browser_round(calls, big, small);
  });
  // `d` is captured by value because the loop changes it while the threads run; the rest is
  // captured by reference and outlives the drivers.
  for (int d = 0; d < 2; ++d)
    drivers.emplace_back([&, d] {
      const auto dir = client.directory() / fmt::format("local{}", d);
      fs::create_directories(dir);
      // Time is checked between rounds only, so a round begun before the end is finished. Round 0
      // was the warm-up.
      for (int round = 1; Clock::now() < end; ++round) {
        local_round(calls, dir, tree, round);
        std::this_thread::sleep_for(200ms);
      }
    });
  while (Clock::now() < end) {
    std::this_thread::sleep_for(SAMPLE_EVERY);
    samples.push_back(sample_of(client.pid(), start));
    print("running", samples.back());
  }
  // Destroying a std::jthread joins it, so the time taken next is after the last answer.
  drivers.clear();  // the calls under way end
  const auto last_call = Clock::now();
  // Printed only; it is not added to the samples, so the last-minute figures leave it out.
  const auto busy = sample_of(client.pid(), start);
  print("ended", busy);
  // Counted from the last call, so the time spent sampling and printing does not lengthen the
  // wait.
  std::this_thread::sleep_until(last_call + IDLE_WAIT);
  const auto idle = sample_of(client.pid(), start);
  print("idle", idle);

  const bool all_answered = calls.report();
  // For 600 s, samples from 540 s on count. For less than a minute the bound is negative and all
  // samples count. The last running sample is taken at about the end, so the list has an element
  // for the maximum below.
  const auto last_minute_from = std::chrono::duration<double>(length).count() - 60;
  std::vector<double> last_minute;
  for (const auto& s : samples)
    if (s.seconds >= last_minute_from) last_minute.push_back(s.anon_mb);
  double mean = 0;
  for (double anon : last_minute) mean += anon / static_cast<double>(last_minute.size());
  const double max = *std::ranges::max_element(last_minute);
  // The first three fields of /proc/loadavg are the averages over 1, 5 and 15 minutes; they show
  // how busy the machine was.
  fmt::print("soak of {} s (load average {})\n", length.count(), [] {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
  }());
  fmt::print("anonymous memory, last minute: max {:.1f} MB, mean {:.1f} MB (goal <= 150)\n", max, mean);
  fmt::print("anonymous memory, {} s after the last call: {:.1f} MB (goal <= 80); rss {:.1f} MB\n",
             IDLE_WAIT.count(), idle.anon_mb, idle.rss_mb);
  fmt::print("threads: first {}, last {}, idle {}; descriptors: first {}, last {}, idle {}\n",
             samples.front().threads, samples.back().threads, idle.threads, samples.front().fds,
             samples.back().fds, idle.fds);
  // Checked after printing, so the figures are still there when the client has died.
  if (!client.running()) throw std::runtime_error("the client ended");
  // The exit status reflects the calls alone; the memory goals are printed for the reader to
  // compare.
  return all_answered ? 0 : 1;
}
