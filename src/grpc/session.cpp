#include "grpc/session.hpp"

#include "common/captured_run.hpp"
#include "common/record.hpp"
#include "common/utf8.hpp"
#include "grpc/channel.hpp"
#include "grpc/proto.hpp"
#include "grpc/raw_bridge_stub.hpp"
#include "grpc/request_decoder.hpp"
#include "grpc/response_queue.hpp"
#include "grpc/tool_task.hpp"
#include "tools/routing.hpp"

#include <fmt/format.h>
#include <grpcpp/client_context.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace corvane_client::grpc {
namespace {

using namespace state;

std::string_view code_name(::grpc::StatusCode code) {
  static constexpr std::array<std::string_view, 17> NAMES = {
      "OK",        "CANCELLED",      "UNKNOWN",           "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED",
      "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION",
      "ABORTED",   "OUT_OF_RANGE",   "UNIMPLEMENTED",     "INTERNAL",           "UNAVAILABLE",
      "DATA_LOSS", "UNAUTHENTICATED"};
  const auto index = static_cast<size_t>(code);
  return index < NAMES.size() ? NAMES[index] : "UNKNOWN";
}

std::string status_text(const ::grpc::Status& status) {
  auto code = status.error_code();
  // gRPC reports an incoming message over the size limit as resource exhaustion; to the user
  // it is a message out of the allowed range, and the text gives both sizes.
  if (code == ::grpc::StatusCode::RESOURCE_EXHAUSTED &&
      status.error_message().starts_with("Received message larger than max"))
    code = ::grpc::StatusCode::OUT_OF_RANGE;
  return fmt::format("status: {}, message: \"{}\"", code_name(code), status.error_message());
}

std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !common::utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

proto::ToolResponse reserved_response(std::string request_id, std::string output = {}) {
  proto::ToolResponse response;
  response.set_request_id(std::move(request_id));
  response.set_success(true);
  response.set_output(std::move(output));
  return response;
}

// Only an object whose "target_request_id" is a string names a task; anything else is ignored.
// The text is read by the same rules as tool parameters, nesting limit included.
std::optional<std::string> cancel_target(const std::string& parameters_json) {
  const auto value = common::record::parse_value(parameters_json);
  if (!value || !value->is_object()) return std::nullopt;
  const auto target = value->find("target_request_id");
  if (target == value->end() || !target->is_string()) return std::nullopt;
  return target->get<std::string>();
}

std::shared_ptr<::grpc::Channel> connect(const StateHandle& shared, const std::string& url) {
  while (true) {
    auto channel = build_channel(url);
    if (channel) return *channel;
    set_connection(shared, Disconnected{fmt::format("Cannot reach server: {}", channel.error())});
    std::this_thread::sleep_for(RECONNECT_DELAY);
    set_connection(shared, Connecting{});
  }
}

void cancel(InFlight& in_flight, const std::string& target) {
  std::lock_guard lock(in_flight.mutex);
  const auto entry = in_flight.tasks.find(target);
  if (entry == in_flight.tasks.end()) return;
  entry->second.abort();
  in_flight.tasks.erase(entry);
  fmt::print(stderr, "[grpc] cancelled in-flight tool {}\n", target);
}

// The bytes of a message as received, into `bytes` (reused from one message to the next).
void message_bytes(const ::grpc::ByteBuffer& message, std::string& bytes) {
  std::vector<::grpc::Slice> slices;
  bytes.clear();
  if (message.Dump(&slices).ok())
    for (const auto& slice : slices) bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
}

// The answer is read as raw bytes and decoded here, so that a broken one names its field.
std::expected<proto::RegisterResponse, std::string> register_client(
    RawBridgeStub& stub, const proto::RegisterRequest& registration) {
  ::grpc::ClientContext context;
  ::grpc::ByteBuffer answer;
  const auto status = stub.call_register(context, registration, answer);
  if (!status.ok()) return std::unexpected(status_text(status));
  std::string bytes;
  message_bytes(answer, bytes);
  auto decoded = decode_register_response(bytes);
  if (!decoded)
    return std::unexpected(status_text(::grpc::Status(::grpc::StatusCode::INTERNAL, decoded.error())));
  return std::move(*decoded);
}

// Reads requests until the stream ends; each is handled completely before the next is read.
// Returns the decoding failure that stopped it, if one did.
std::optional<std::string> serve(ToolSessionStream& stream, const std::shared_ptr<ResponseQueue>& queue,
                                 boost::asio::any_io_executor executor) {
  auto in_flight = std::make_shared<InFlight>();
  ::grpc::ByteBuffer message;
  std::string bytes;
  while (stream.Read(&message)) {
    message_bytes(message, bytes);
    auto decoded = decode_tool_request(bytes);
    if (!decoded) return status_text(::grpc::Status(::grpc::StatusCode::INTERNAL, decoded.error()));
    proto::ToolRequest& request = *decoded;
    if (request.request_id() == "__keepalive__") {
      send_blocking(*queue, reserved_response("__keepalive__"));  // a closed queue is ignored
    } else if (request.tool_name() == "__cancel__") {
      if (auto target = cancel_target(request.parameters_json())) cancel(*in_flight, *target);
    } else {
      // Held until the entry is in place, so the task always finds it when it comes to remove it.
      std::lock_guard lock(in_flight->mutex);
      auto handle = spawn_tool_task({executor, std::move(*request.mutable_tool_name()),
                                     std::move(*request.mutable_parameters_json()), request.request_id(),
                                     queue, in_flight});
      in_flight->tasks.insert_or_assign(request.request_id(), std::move(handle));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string hostname() {
  if (auto name = text_variable("COMPUTERNAME")) return *name;
  if (auto name = text_variable("HOSTNAME")) return *name;
  return "unknown";
}

std::string detect_platform() {
  std::string release;
  if (auto uname = common::run_captured_blocking("uname", {"-r"}))
    release = common::utf8::trim(common::utf8::decode_lossy(uname->out.bytes));
  return "linux " + release;
}

std::expected<void, std::string> run_session(const StateHandle& shared,
                                             boost::asio::any_io_executor executor) {
  const std::string url = snapshot(shared).server_url;
  RawBridgeStub stub(connect(shared, url));

  proto::RegisterRequest registration;
  registration.set_hostname(hostname());
  registration.set_platform(detect_platform());
  for (auto& capability : tools::capabilities()) registration.add_capabilities(std::move(capability));
  auto registered = register_client(stub, registration);
  if (!registered) return std::unexpected(registered.error());
  set_connection(shared, WaitingForUser{registered->pin(), registered->client_id()});

  auto queue = std::make_shared<ResponseQueue>(executor, RESPONSE_QUEUE_CAPACITY);
  queue->try_send(boost::system::error_code{}, reserved_response("__init__", registered->client_id()));

  ::grpc::ClientContext session_context;
  auto stream = stub.open_tool_session(session_context);
  std::optional<ResponseWriter> writer(std::in_place, queue, *stream);
  stream->WaitForInitialMetadata();
  set_connection(shared, Connected{registered->pin()});

  const auto undecodable = serve(*stream, queue, executor);
  if (undecodable) session_context.TryCancel();

  // Tasks still running go on; what they queue from now on is discarded.
  queue->close();
  writer.reset();
  const auto status = stream->Finish();
  if (undecodable) return std::unexpected(*undecodable);
  if (!status.ok()) return std::unexpected(status_text(status));
  set_connection(shared, Disconnected{"Server closed connection"});
  return {};
}

void run(const StateHandle& shared, boost::asio::any_io_executor executor) {
  while (true) {
    set_connection(shared, Connecting{});
    if (auto ended = run_session(shared, executor); !ended) {
      fmt::print(stderr, "[grpc] Session error: {}, reconnecting in 3s...\n", ended.error());
      set_connection(shared, Disconnected{ended.error()});
    } else {
      fmt::print(stderr, "[grpc] Session ended, reconnecting in 3s...\n");
    }
    std::this_thread::sleep_for(RECONNECT_DELAY);
  }
}

}  // namespace corvane_client::grpc
