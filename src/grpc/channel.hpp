#pragma once
// The gRPC channel to the server: TLS exactly for "https://" URLs, connected before it is used.

#include <grpcpp/channel.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace corvane_client::grpc {

// The publicly trusted root certificates (PEM), generated from the Mozilla bundle at build time.
extern const char* const PUBLIC_ROOT_CERTS;

// Connects (TCP, TLS where the URL asks for it, HTTP/2) before returning; no time limit.
std::expected<std::shared_ptr<::grpc::Channel>, std::string> build_channel(std::string_view url);
// The same, trusting only `root_certs` (PEM) for TLS.
std::expected<std::shared_ptr<::grpc::Channel>, std::string> build_channel(std::string_view url,
                                                                           const std::string& root_certs);

}  // namespace corvane_client::grpc
