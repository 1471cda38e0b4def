#include "logging.hpp"

#include "common/log.hpp"

#include <grpc/support/log.h>

namespace corvane_client {
namespace {

constexpr std::string_view GRPC_TARGET = "grpc";

void forward_grpc_record(gpr_log_func_args* record) {
  using common::log::Level;
  const Level level = record->severity == GPR_LOG_SEVERITY_ERROR  ? Level::error
                      : record->severity == GPR_LOG_SEVERITY_INFO ? Level::info
                                                                  : Level::debug;
  common::log::write(level, GRPC_TARGET, record->message, {{"file", record->file}, {"line", record->line}});
}

}  // namespace

void init_logging() {
  common::log::init();
  gpr_set_log_function(forward_grpc_record);
  // gRPC drops records below its own threshold before they reach us: open it as far as the filter does.
  using common::log::Level;
  if (common::log::enabled(Level::debug, GRPC_TARGET))
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_DEBUG);
  else if (common::log::enabled(Level::info, GRPC_TARGET))
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_INFO);
  else
    gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);
}

}  // namespace corvane_client
