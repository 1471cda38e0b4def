/*
 * Runs run_session against a local test server and checks the shared connection state, the
 * responses on the stream and how a session ends. SessionRun puts the blocking call on a thread of
 * its own; tests poll the state while it runs and join the thread to get its result. ServedSession
 * starts from a registered client with an open stream, whose first message is the __init__
 * response, so tests that look at later responses take that one off first. A __keepalive__ request
 * serves as a marker: its answer shows that the cancels sent before it were handled. The last
 * tests cover the host name and platform lookups, under changed environment variables.
 */
#include "grpc/session.hpp"
#include "../tools/test_support.hpp"

#include "browser_manager_scope.hpp"
#include "eventually.hpp"
#include "runtime.hpp"
#include "test_server.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace corvane_client;
using namespace corvane_test;
using state::Connected;
using state::Connecting;
using state::Disconnected;
using state::WaitingForUser;

namespace {

// One run_session against `server` on its own thread, as the session thread drives it, with no
// browser manager. Ends by stopping the server, which ends the session.
class SessionRun {
 public:
  explicit SessionRun(TestServer& server) : server_(server), shared_(state::make_state()) {
    // The address has to be in the shared state before the thread starts, because run_session is
    // given only the state and an executor. The lock is a temporary and is released at the end of
    // this statement.
    state::lock_state(shared_).state.server_url = server.url();
    thread_ =
        std::jthread([this] { result_ = corvane_client::grpc::run_session(shared_, runtime_.executor()); });
  }

  state::ConnectionState connection() const { return state::snapshot(shared_).connection; }

  // Polls the shared state as the window does.
  bool wait_for(const state::ConnectionState& wanted) const {
    return eventually([&] { return connection() == wanted; });
  }

  // Waits for the session to end, so something must end it first. The join also makes the thread's
  // write to result_ visible here. Later calls find the thread already joined and return the
  // stored result, which lets the destructor call this again after a test has.
  std::expected<void, std::string> result() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

  ~SessionRun() {
    // Stopping comes first, since the join in result() could wait forever on a session whose
    // server is still up.
    server_.stop();
    result();
  }

 private:
  TestServer& server_;
  // In place from before the thread starts until after it is joined, so a browser tool called in
  // the session gets the "not initialized" error.
  tools::testing::BrowserManagerScope no_browser_;
  state::StateHandle shared_;
  Runtime runtime_{4};
  std::expected<void, std::string> result_;
  std::jthread thread_;
};

// Comparing bytes checks all fields at once, including those that should be unset.
std::string encoded(const corvane::ToolResponse& response) { return response.SerializeAsString(); }

// A shell command that creates `marker` once it runs, then waits `then`.
std::string shell_params(const std::string& marker, const std::string& then) {
  // dump() escapes the text for JSON but not for the shell: the marker stands in single quotes, so
  // its path must not contain one.
  return nlohmann::json{{"command", "touch '" + marker + "'; " + then}}.dump();
}

// Waits for a file that a command creates: the sign that the command runs.
bool appears(const std::filesystem::path& marker) {
  return eventually([&] { return std::filesystem::exists(marker); });
}

// Holds a stopped server's port: accepts each connection and keeps it without a word of HTTP/2,
// so an attempt stays Connecting until the test refuses it.
class HeldPort {
 public:
  // Does not throw when the port cannot be taken; the outcome is kept for listening(), which a
  // test has to check before it relies on the port.
  explicit HeldPort(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // Lets the bind succeed while connections of the server that just left the port are still in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    listening_ =
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    // The 50 ms limit on poll() bounds how long a stop request or a refusal goes unnoticed when
    // nobody connects. New connections go to the back of held_, so the front is the oldest.
    thread_ = std::jthread([this](std::stop_token stop) {
      while (!stop.stop_requested()) {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 50) > 0)
          if (const int connection = ::accept(fd_, nullptr, nullptr); connection >= 0)
            held_.push_back(connection);
        // A refusal with nothing to close stays counted. If refuse_one() comes first, refusals_ is
        // 1 and held_ is empty, so the loop does nothing; the next connection accepted is closed
        // in the same pass and the count returns to 0.
        for (; refusals_ > 0 && !held_.empty(); --refusals_) {
          ::close(held_.front());
          held_.erase(held_.begin());
        }
      }
    });
  }
  ~HeldPort() {
    // The thread is joined before any descriptor is closed, because until then it polls fd_ and
    // changes held_.
    thread_.request_stop();
    thread_.join();
    for (const int connection : held_) ::close(connection);
    ::close(fd_);
  }
  bool listening() const { return listening_; }
  // Closes the oldest held connection, or the next one to arrive.
  void refuse_one() { ++refusals_; }

 private:
  int fd_;
  bool listening_ = false;
  // Raised by the test's thread and lowered by the worker, hence atomic.
  std::atomic<int> refusals_ = 0;
  std::vector<int> held_;  // touched only by the thread
  std::jthread thread_;
};

}  // namespace

class ServedSession : public testing::Test {
 protected:
  // The registration is set before the client starts, since the client registers at once. Waiting
  // for Connected with the same pin gives each test a settled starting point. If a check fails
  // here, the test body is skipped but TearDown still runs.
  void SetUp() override {
    server_.set_registration("482913", "client-7");
    run_ = std::make_unique<SessionRun>(server_);
    session_ = server_.wait_session();
    ASSERT_TRUE(session_);
    ASSERT_TRUE(run_->wait_for(Connected{"482913"}));
  }
  // Ends the client while session_ is still held. Left to the member order, session_ would be
  // released before the run had ended.
  void TearDown() override { run_.reset(); }

  TestServer server_;
  std::unique_ptr<SessionRun> run_;
  std::shared_ptr<corvane_test::Session> session_;
};

TEST_F(ServedSession, RegistersThenOpensTheStreamWithTheInitResponse) {
  const auto registration = server_.wait_registration();
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->platform().rfind("linux ", 0), 0u);
  // "linux " is six characters, so anything longer has a release after it.
  EXPECT_GT(registration->platform().size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(registration->capabilities().begin(), registration->capabilities().end()),
      std::vector<std::string>{"core"});

  const auto init = session_->next_response();
  ASSERT_TRUE(init);
  corvane::ToolResponse expected;
  expected.set_request_id("__init__");
  expected.set_success(true);
  expected.set_output("client-7");
  EXPECT_EQ(encoded(*init), encoded(expected));
}

TEST_F(ServedSession, KeepAliveIsEchoedWhateverTheToolName) {
  session_->next_response();  // __init__
  // By its tool name this is a cancel aimed at its own id. The request id has to be looked at
  // first, because a cancel gets no answer.
  session_->send("__keepalive__", "__cancel__", R"({"target_request_id":"__keepalive__"})");
  const auto answer = session_->next_response();
  ASSERT_TRUE(answer);
  // Only fields 1 and 2 on the wire.
  EXPECT_EQ(session_->raw_responses().back(), std::string("\x0a\x0d__keepalive__\x10\x01", 17));
}

TEST_F(ServedSession, ToolRequestsAreAnsweredOncePerRequest) {
  session_->next_response();
  session_->send("r1", "Glob", "{}");
  session_->send("r2", "list_pages", "");
  // Each request runs as a task of its own and the answers may come in either order, so they are
  // fetched by id.
  const auto unknown = session_->response_for("r1");
  ASSERT_TRUE(unknown);
  EXPECT_FALSE(unknown->success());
  EXPECT_EQ(unknown->error(), "Unknown tool: Glob");
  EXPECT_EQ(unknown->output(), "");
  const auto browser = session_->response_for("r2");
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->error(), "Browser manager not initialized");
  EXPECT_FALSE(session_->next_response(300ms));
}

TEST_F(ServedSession, CancelAbortsAWaitingToolAndIsNeverAnswered) {
  session_->next_response();
  const tools::testing::ScratchDirectory dir;
  // exec puts sleep in the shell's place, so the command is a single process.
  session_->send("slow", "shell_execute", shell_params(dir / "started", "exec sleep 30"));
  // Without this wait the cancel could arrive before the command had started, which is a different
  // case.
  ASSERT_TRUE(appears(dir / "started"));
  testing::internal::CaptureStderr();
  session_->send("c1", "__cancel__", R"({"target_request_id":"slow","other":[1,2]})");
  session_->send("c2", "__cancel__", R"({"target_request_id":"slow"})");  // already gone: silent
  session_->send("__keepalive__", "", "");
  // The keep-alive was sent last, so finding its answer next shows that neither the tool nor a
  // cancel was answered before it, and that stderr can now be read.
  const auto next = session_->next_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->request_id(), "__keepalive__");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[grpc] cancelled in-flight tool slow\n");
  // Leaves the aborted tool time to show itself if it still answered.
  EXPECT_FALSE(session_->next_response(1s));
}

TEST_F(ServedSession, MalformedCancelsAreIgnored) {
  session_->next_response();
  // The one-second sleep keeps the tool in flight while the bad cancels arrive. If one of them
  // took effect, "slow" would never be answered.
  session_->send("slow", "shell_execute", R"({"command":"sleep 1; echo done"})");
  testing::internal::CaptureStderr();
  // Past the JSON reader's nesting limit, though the target itself is fine.
  const std::string too_deep =
      R"({"target_request_id":"slow","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  // Several of these would hit the right target if read loosely: the one with extra text after a
  // valid object, the bare word, and the last, with its 200 nested arrays.
  for (const auto& params : std::vector<std::string>{R"({"target_request_id":7})", "slow", "", R"(["slow"])",
                                                     R"({"target":"slow"})",
                                                     R"({"target_request_id":"slow"} x)", "null", too_deep})
    session_->send("c", "__cancel__", params);
  const auto answer = session_->response_for("slow");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->success()) << answer->error();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(session_->next_response(300ms));  // no cancel is ever answered
}

TEST_F(ServedSession, ASecondRequestWithTheSameIdTakesOverTheCancelHandle) {
  session_->next_response();
  const tools::testing::ScratchDirectory dir;
  const auto release = dir / "release";
  const auto first_command = "while [ ! -e '" + release + "' ]; do sleep 0.01; done; echo first";
  // The first command loops until the release file exists, so it is still running when the second
  // request takes over the id.
  session_->send("dup", "shell_execute", nlohmann::json{{"command", first_command}}.dump());
  session_->send("dup", "shell_execute", shell_params(dir / "second", "exec sleep 30"));
  ASSERT_TRUE(appears(dir / "second"));
  // There is one entry per id and it now belongs to the second request, so this stops the sleep
  // and leaves the first command running.
  session_->send("c", "__cancel__", R"({"target_request_id":"dup"})");
  session_->send("__keepalive__", "", "");
  const auto alive = session_->next_response();  // answered after the cancel was carried out
  ASSERT_TRUE(alive);
  ASSERT_EQ(alive->request_id(), "__keepalive__");
  // Released only after the cancel is done, so the first answer proves that the cancel passed it
  // by.
  tools::testing::write_file(release, "");
  const auto first = session_->response_for("dup");
  ASSERT_TRUE(first);
  EXPECT_NE(first->output().find("first"), std::string::npos) << first->output();
  EXPECT_FALSE(session_->next_response(1s));
}

TEST_F(ServedSession, AnOlderRequestFinishingFirstLeavesTheNewerOneCancellable) {
  session_->next_response();
  const auto marker = std::filesystem::temp_directory_path() / ("corvane-dup-" + std::to_string(::getpid()));
  // A file left under the same name would let the first command end before the second had started.
  std::filesystem::remove(marker);
  // The first ends only once the second runs, so while the second holds the entry under the id.
  const auto first_command = "while [ ! -e '" + marker.string() + "' ]; do sleep 0.01; done; echo first";
  const auto second_command = "touch '" + marker.string() + "'; exec sleep 30";
  session_->send("dup", "shell_execute", nlohmann::json{{"command", first_command}}.dump());
  session_->send("dup", "shell_execute", nlohmann::json{{"command", second_command}}.dump());
  // When the first task ends, its clean-up must not remove the entry the second now holds under
  // the same id. Otherwise the cancel below would find nothing, the log line would be absent and
  // the sleep would go on.
  const auto first = session_->response_for("dup");
  ASSERT_TRUE(first);
  // echo ends its text with a newline, but the reported stdout has none.
  EXPECT_EQ(first->output(), R"({"exit_code":0,"stderr":"","stdout":"first"})");
  testing::internal::CaptureStderr();
  session_->send("c", "__cancel__", R"({"target_request_id":"dup"})");
  session_->send("__keepalive__", "", "");
  const auto next = session_->next_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->request_id(), "__keepalive__");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[grpc] cancelled in-flight tool dup\n");
  EXPECT_FALSE(session_->next_response(1s));
  std::filesystem::remove(marker);
}

TEST_F(ServedSession, CleanEndOfStreamEndsTheSessionWithoutError) {
  session_->next_response();
  // A tool still in flight when the stream closes must not turn a clean end into an error.
  session_->send("slow", "shell_execute", R"({"command":"sleep 1"})");
  session_->close();
  EXPECT_TRUE(run_->wait_for(Disconnected{"Server closed connection"}));
  EXPECT_TRUE(run_->result().has_value());
}

TEST_F(ServedSession, ErrorStatusEndsTheSessionWithItsText) {
  session_->close(::grpc::Status(::grpc::StatusCode::PERMISSION_DENIED, "revoked"));
  const auto result = run_->result();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("PERMISSION_DENIED"), std::string::npos) << result.error();
  EXPECT_NE(result.error().find("\"revoked\""), std::string::npos) << result.error();
}

// Messages the client cannot take end the whole stream with an error, never the process.
TEST_F(ServedSession, UnreadableMessagesFailTheStream) {
  session_->next_response();
  // Raw bytes bypass the typed message, so the invalid text reaches the client's decoder
  // unchanged. The explicit length counts all four bytes.
  session_->send_raw(std::string("\x0a\x02\xff\xfe", 4));  // request_id not UTF-8
  const auto result = run_->result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "status: INTERNAL, message: \"failed to decode Protobuf message: ToolRequest.request_id: "
            "invalid string value: data is not UTF-8 encoded\"");
}

TEST(SessionLimits, FourMebibytesAreAcceptedOneByteMoreIsNot) {
  TestServer server;
  SessionRun run(server);
  auto session = server.wait_session();
  ASSERT_TRUE(session);
  session->next_response();

  constexpr std::size_t LIMIT = 4 * 1024 * 1024;
  auto request = make_request("big", "nothing_by_that_name", "");
  // Field 3 with a 4-byte length prefix: 1 + 4 bytes of overhead.
  request.set_parameters_json(std::string(LIMIT - request.ByteSizeLong() - 5, 'x'));
  ASSERT_EQ(request.ByteSizeLong(), LIMIT);
  session->send(request);
  const auto answer = session->response_for("big");
  ASSERT_TRUE(answer);
  // This error is the good outcome: the whole message arrived, was decoded and reached the
  // routing.
  EXPECT_EQ(answer->error(), "Unknown tool: nothing_by_that_name");

  // One more character leaves the length prefix at four bytes, so the message grows by exactly one
  // byte.
  request.mutable_parameters_json()->push_back('x');
  session->send(request);
  const auto result = run.result();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("status: OUT_OF_RANGE, message: ")) << result.error();
  // 4 * 1024 * 1024 = 4194304, the limit as the error prints it.
  EXPECT_NE(result.error().find("4194304"), std::string::npos) << result.error();
}

TEST(SessionFailures, RefusedCallsEndTheSessionWithAnError) {
  struct Case {
    bool refuse_register;
    ::grpc::StatusCode code;
  };
  for (const auto& c : {Case{true, ::grpc::StatusCode::UNAUTHENTICATED},
                        Case{false, ::grpc::StatusCode::RESOURCE_EXHAUSTED}}) {
    TestServer server;
    // The refusal is set up before the client starts, so its first attempt already meets it.
    const ::grpc::Status refusal(c.code, "not today");
    if (c.refuse_register)
      server.refuse_registration(refusal);
    else
      server.refuse_sessions(refusal);
    SessionRun run(server);
    const auto result = run.result();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("not today"), std::string::npos) << result.error();
    // Without a registration there is no pin to show, so the state must not have moved past
    // Connecting. When only the stream is refused, the state is left unchecked.
    if (c.refuse_register) { EXPECT_EQ(run.connection(), state::ConnectionState(Connecting{})); }
  }
}

TEST(SessionFailures, AnUndecodableRegistrationEndsTheSessionNamingTheField) {
  TestServer server;
  // Split so that the digits after \xff are not read as part of the escape.
  server.set_registration(
      "12\xff"
      "456",
      "client-1");
  SessionRun run(server);
  const auto result = run.result();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "status: INTERNAL, message: \"failed to decode Protobuf message: RegisterResponse.pin: "
            "invalid string value: data is not UTF-8 encoded\"");
  EXPECT_EQ(run.connection(), state::ConnectionState(Connecting{}));
}

TEST(SessionFailures, AnUnreachableServerIsRetriedUntilItAnswers) {
  TestServer server;
  server.stop();
  // Takes over the stopped server's port. A closed port would refuse at once, and Connecting might
  // pass before the test could see it.
  std::optional<HeldPort> held(std::in_place, server.port());
  ASSERT_TRUE(held->listening());
  SessionRun run(server);
  ASSERT_TRUE(run.wait_for(Connecting{}));
  held->refuse_one();
  // Disconnected shows only during the pause before the next attempt, so it is polled for, and the
  // reason is read straight after.
  ASSERT_TRUE(eventually([&] { return std::holds_alternative<Disconnected>(run.connection()); }));
  const auto reason = std::get<Disconnected>(run.connection()).reason;
  EXPECT_TRUE(reason.starts_with("Cannot reach server: ")) << reason;
  // Three seconds later the next attempt shows Connecting again.
  EXPECT_TRUE(run.wait_for(Connecting{}));

  // The port has to be free before the server can bind it again. This also drops the connections
  // still held, so an attempt stuck on one fails and a later retry reaches the real server.
  held.reset();
  server.start();
  ASSERT_TRUE(server.wait_session(1));
  // This test sets no registration, so the pin is the test server's default.
  EXPECT_TRUE(run.wait_for(Connected{"123456"}));
  // Retrying covers only a server that was never reached: once connected, losing the server ends
  // the session with an error.
  server.stop();
  EXPECT_FALSE(run.result());
}

TEST(SessionIdentity, HostNamePrefersComputerName) {
  struct Case {
    const char* computername;
    const char* hostname;
    std::string expected;
  };
  // nullptr leaves the variable unset, while an empty text sets it to nothing. An empty
  // COMPUTERNAME still wins and gives an empty name, but one that is not valid UTF-8 is passed
  // over for HOSTNAME.
  const std::vector<Case> cases = {{"win-box", "linux-box", "win-box"},
                                   {"", "linux-box", ""},
                                   {nullptr, "linux-box", "linux-box"},
                                   {nullptr, nullptr, "unknown"},
                                   {"\xff", "linux-box", "linux-box"}};
  const auto value = [](const char* text) { return text ? ScopedEnv::Value(text) : std::nullopt; };
  for (const auto& c : cases) {
    const ScopedEnv names{{"COMPUTERNAME", value(c.computername)}, {"HOSTNAME", value(c.hostname)}};
    EXPECT_EQ(corvane_client::grpc::hostname(), c.expected);
  }
}

TEST(SessionIdentity, PlatformIsLinuxAndTheKernelRelease) {
  const auto platform = corvane_client::grpc::detect_platform();
  EXPECT_TRUE(platform.starts_with("linux ")) << platform;
  // uname ends its output with a newline, which must not get into the platform text.
  EXPECT_EQ(platform.find('\n'), std::string::npos);

  // With no uname to be found the release is empty, and the prefix remains with its trailing
  // space.
  const ScopedEnv path{{"PATH", "/nonexistent"}};
  EXPECT_EQ(corvane_client::grpc::detect_platform(), "linux ");
}

// A copy of the client that ran the client's exit handlers would write the marker: a `uname`
// that cannot be executed must not leave one behind.
std::filesystem::path exit_marker;
// Both are globals because std::atexit takes a plain function pointer, so the lambda below can
// capture nothing.
pid_t client_process;

TEST(SessionIdentity, AUnameThatCannotRunRunsNoExitHandlerOfTheClient) {
  const corvane_test::ScratchDirectory scratch("no-uname-");
  const auto& bin = scratch.path();
  // The file exists and is executable, but its interpreter does not exist, so the failure comes
  // only when the system tries to execute it.
  std::ofstream(bin / "uname") << "#!/nonexistent/interpreter\n";
  std::filesystem::permissions(bin / "uname", std::filesystem::perms(0755));
  exit_marker = bin / "exit-marker";
  client_process = ::getpid();
  // The handler also runs when the test program itself exits; there the process ids match and
  // nothing is written. Only a forked copy that left through exit() would have another id and
  // create the marker.
  std::atexit([] {
    if (::getpid() != client_process) std::ofstream(exit_marker) << ::getpid();
  });
  {
    const ScopedEnv path{{"PATH", bin.string()}};
    EXPECT_EQ(corvane_client::grpc::detect_platform(), "linux ");
  }
  EXPECT_FALSE(std::filesystem::exists(exit_marker));
}
