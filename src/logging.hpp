#pragma once

namespace corvane_client {

// Installs the process-wide logger and routes gRPC's own log records through it.
void init_logging();

}  // namespace corvane_client
