/*
 * Runs a gRPC server in the test process and passes what its callbacks see to the test thread.
 * Callbacks store calls and messages in State or a Session under that object's mutex and notify;
 * the test's wait methods block on the matching condition variable. A Reactor keeps its Session
 * alive, while the Session points back to it only until mark_done. Locks are taken in the order
 * State, Session, Reactor, so a Reactor must not call its Session while holding its own mutex.
 */
#include "test_server.hpp"

#include <grpcpp/support/byte_buffer.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane_test {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The slice copies the bytes, so the buffer does not depend on the string.
grpc::ByteBuffer to_buffer(const std::string& bytes) {
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

std::string to_bytes(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  std::string bytes;
  if (buffer.Dump(&slices).ok())
    for (const auto& s : slices) bytes.append(reinterpret_cast<const char*>(s.begin()), s.size());
  return bytes;
}

}  // namespace

corvane::ToolRequest make_request(std::string request_id, std::string tool_name,
                                  std::string parameters_json) {
  corvane::ToolRequest request;
  request.set_request_id(std::move(request_id));
  request.set_tool_name(std::move(tool_name));
  request.set_parameters_json(std::move(parameters_json));
  return request;
}

// Writes one message at a time, in order; finishes after the writes already started.
class Session::Reactor : public grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer> {
 public:
  // A refused call finishes without reading. A held one still reads, so the client's messages are
  // recorded before it gets headers.
  Reactor(std::shared_ptr<Session> session, const grpc::Status& refusal, bool hold)
      : session_(std::move(session)) {
    if (!refusal.ok()) {
      finish(refusal);
      return;
    }
    if (!hold) answer();
    StartRead(&incoming_);
  }

  void answer() {
    std::lock_guard lock(mutex_);
    if (!answered_ && !finishing_) StartSendInitialMetadata();
    answered_ = true;
  }

  // A size of 1 after the push means no write is in flight. With a and then b written at once, a
  // starts, b makes the size 2 and waits, and OnWriteDone pops a and starts b. Once finishing,
  // messages are dropped.
  void write(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    outgoing_.push_back(to_buffer(bytes));
    if (outgoing_.size() == 1) StartWrite(&outgoing_.front());
  }

  // The first status wins: OnCancel after close(OK) changes nothing. With writes pending, Finish
  // is left to OnWriteDone, so it is called at most once.
  void finish(const grpc::Status& status) {
    std::lock_guard lock(mutex_);
    if (finishing_) return;
    finishing_ = true;
    status_ = status;
    if (outgoing_.empty()) Finish(status_);
  }

  void OnWriteDone(bool ok) override {
    std::lock_guard lock(mutex_);
    outgoing_.pop_front();
    // After a failed write the rest cannot be delivered; clearing them lets a pending finish go
    // ahead now.
    if (!ok) outgoing_.clear();
    if (!outgoing_.empty())
      StartWrite(&outgoing_.front());
    else if (finishing_)
      Finish(status_);
  }

  void OnReadDone(bool ok) override {
    if (!ok) return;  // the client half-closed or the call is over
    // The bytes are copied out before StartRead reuses incoming_. One read at a time keeps
    // responses in arrival order.
    session_->record(to_bytes(incoming_));
    StartRead(&incoming_);
  }

  // gRPC calls OnDone only after Finish, even for a cancelled call, so without this the reactor
  // would not be freed.
  void OnCancel() override { finish(grpc::Status::CANCELLED); }

  void OnDone() override {
    // Clears the Session's pointer under its mutex first, so no Session method can reach the
    // reactor once it is deleted.
    session_->mark_done();
    delete this;
  }

 private:
  std::shared_ptr<Session> session_;
  grpc::ByteBuffer incoming_;
  std::mutex mutex_;
  // The front is the write in flight and must stay put until OnWriteDone; push_back on a deque
  // does not move it.
  std::deque<grpc::ByteBuffer> outgoing_;
  bool finishing_ = false;
  bool answered_ = false;
  grpc::Status status_;
};

bool Session::send(const corvane::ToolRequest& request) { return send_raw(request.SerializeAsString()); }

bool Session::send(std::string request_id, std::string tool_name, std::string parameters_json) {
  return send(make_request(std::move(request_id), std::move(tool_name), std::move(parameters_json)));
}

bool Session::send_raw(std::string bytes) {
  // Held across the reactor call, as in answer and close, so OnDone cannot delete the reactor
  // midway.
  std::lock_guard lock(mutex_);
  if (!reactor_) return false;
  reactor_->write(std::move(bytes));
  return true;
}

void Session::record(std::string bytes) {
  corvane::ToolResponse response;
  response.ParseFromString(bytes);
  std::lock_guard lock(mutex_);
  // raw_ and all_ grow together, even for bytes that do not parse, so one index names the same
  // message in both.
  raw_.push_back(std::move(bytes));
  all_.push_back(response);
  unread_.push_back(std::move(response));
  changed_.notify_all();
}

void Session::mark_done() {
  std::lock_guard lock(mutex_);
  reactor_ = nullptr;
  done_ = true;
  changed_.notify_all();
}

std::optional<corvane::ToolResponse> Session::next_response(Clock::duration wait) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, wait, [&] { return !unread_.empty(); })) return std::nullopt;
  auto response = std::move(unread_.front());
  unread_.pop_front();
  return response;
}

std::optional<corvane::ToolResponse> Session::response_for(const std::string& request_id,
                                                           Clock::duration wait) {
  std::unique_lock lock(mutex_);
  auto match = unread_.end();
  const auto found = [&] {
    // Searched again on each wake, since record's push_back invalidates deque iterators. With r1
    // and r2 unread, asking for r2 leaves r1 for next_response.
    match = std::ranges::find(unread_, request_id, &corvane::ToolResponse::request_id);
    return match != unread_.end();
  };
  if (!changed_.wait_for(lock, wait, found)) return std::nullopt;
  auto response = std::move(*match);
  unread_.erase(match);
  return response;
}

std::vector<corvane::ToolResponse> Session::responses() const {
  std::lock_guard lock(mutex_);
  return all_;
}

std::vector<std::string> Session::raw_responses() const {
  std::lock_guard lock(mutex_);
  return raw_;
}

void Session::answer() {
  std::lock_guard lock(mutex_);
  if (reactor_) reactor_->answer();
}

void Session::close(grpc::Status status) {
  std::lock_guard lock(mutex_);
  if (reactor_) reactor_->finish(status);
}

bool Session::wait_done(Clock::duration wait) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, wait, [&] { return done_; });
}

// Shared with each Service, so settings, registrations and session counts carry over stop and
// start. Both statuses start as OK.
struct TestServer::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::string pin = "123456";
  std::string client_id = "client-1";
  grpc::Status register_refusal;
  grpc::Status session_refusal;
  bool hold_answers = false;
  std::vector<corvane::RegisterRequest> registrations;
  std::vector<std::shared_ptr<Session>> sessions;
};

class TestServer::Service
    : public corvane::ClientBridge::WithRawCallbackMethod_ToolSession<
          corvane::ClientBridge::WithCallbackMethod_Register<corvane::ClientBridge::Service>> {
 public:
  explicit Service(std::shared_ptr<State> state) : state_(std::move(state)) {}

  grpc::ServerUnaryReactor* Register(grpc::CallbackServerContext* context,
                                     const corvane::RegisterRequest* request,
                                     corvane::RegisterResponse* response) override {
    grpc::Status status;
    {
      std::lock_guard lock(state_->mutex);
      // Recorded whether or not the call is refused, so wait_registration counts refused calls
      // too.
      state_->registrations.push_back(*request);
      status = state_->register_refusal;
      response->set_pin(state_->pin);
      response->set_client_id(state_->client_id);
      state_->changed.notify_all();
    }
    auto* reactor = context->DefaultReactor();
    reactor->Finish(status);
    return reactor;
  }

  grpc::ServerBidiReactor<grpc::ByteBuffer, grpc::ByteBuffer>* ToolSession(
      grpc::CallbackServerContext*) override {
    auto session = std::make_shared<Session>();
    std::lock_guard lock(state_->mutex);
    std::lock_guard session_lock(session->mutex_);
    // The reactor owns itself and is deleted in OnDone. A refused session is not listed, so
    // wait_session does not count it.
    session->reactor_ = new Session::Reactor(session, state_->session_refusal, state_->hold_answers);
    if (state_->session_refusal.ok()) state_->sessions.push_back(session);
    state_->changed.notify_all();
    return session->reactor_;
  }

 private:
  std::shared_ptr<State> state_;
};

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options)
    : options_(options), port_(options.port), state_(std::make_shared<State>()) {
  start();
}

TestServer::~TestServer() { stop(); }

std::string TestServer::url() const {
  return (options_.tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::string TestServer::certificate() { return read_file(CORVANE_TEST_TLS_DIR "/localhost.crt"); }

void TestServer::set_registration(std::string pin, std::string client_id) {
  std::lock_guard lock(state_->mutex);
  state_->pin = std::move(pin);
  state_->client_id = std::move(client_id);
}

void TestServer::refuse_registration(grpc::Status status) {
  std::lock_guard lock(state_->mutex);
  state_->register_refusal = std::move(status);
}

void TestServer::refuse_sessions(grpc::Status status) {
  std::lock_guard lock(state_->mutex);
  state_->session_refusal = std::move(status);
}

void TestServer::hold_session_answers(bool hold) {
  std::lock_guard lock(state_->mutex);
  state_->hold_answers = hold;
}

// count must be at least 1, since the result is at count - 1: wait_registration(2) gives
// registrations[1] even when three have come.
std::optional<corvane::RegisterRequest> TestServer::wait_registration(std::size_t count,
                                                                      Clock::duration wait) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, wait, [&] { return state_->registrations.size() >= count; }))
    return std::nullopt;
  return state_->registrations[count - 1];
}

std::vector<corvane::RegisterRequest> TestServer::registrations() const {
  std::lock_guard lock(state_->mutex);
  return state_->registrations;
}

std::shared_ptr<Session> TestServer::wait_session(std::size_t count, Clock::duration wait) {
  std::unique_lock lock(state_->mutex);
  if (!state_->changed.wait_for(lock, wait, [&] { return state_->sessions.size() >= count; })) return nullptr;
  return state_->sessions[count - 1];
}

void TestServer::stop() {
  if (!server_) return;
  // A deadline of now cancels open calls at once. The service may go only after Wait and the
  // server's own reset, as the server uses it by plain pointer.
  server_->Shutdown(std::chrono::system_clock::now());
  server_->Wait();
  server_.reset();
  service_.reset();
}

void TestServer::start() {
  if (server_) return;
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::InsecureServerCredentials();
  if (options_.tls) {
    grpc::SslServerCredentialsOptions tls;
    tls.pem_key_cert_pairs.push_back(
        {read_file(CORVANE_TEST_TLS_DIR "/localhost.key"), read_file(CORVANE_TEST_TLS_DIR "/localhost.crt")});
    credentials = grpc::SslServerCredentials(tls);
  }
  service_ = std::make_unique<Service>(state_);
  grpc::ServerBuilder builder;
  // port_ is both the port asked for and the one bound. From 0 the first start may get 41234, and
  // a start after stop asks for 41234 again, so url() stays the same.
  builder.AddListeningPort("127.0.0.1:" + std::to_string(port_), credentials, &port_);
  // -1 means no limit; gRPC otherwise refuses received messages over 4 MB.
  builder.SetMaxReceiveMessageSize(-1);
  builder.SetMaxSendMessageSize(-1);
  builder.RegisterService(service_.get());
  server_ = builder.BuildAndStart();
  if (!server_) throw std::runtime_error("the test server cannot listen on port " + std::to_string(port_));
}

}  // namespace corvane_test
