#pragma once
#include "common/json.hpp"
#include "tools/outcome.hpp"

#include <nlohmann/json.hpp>

namespace corvane_client::tools {

// A local tool's output object as its compact JSON text.
inline Outcome output_text(const nlohmann::json& output) {
  auto text = common::json::write_compact(output);
  if (!text) return std::unexpected("Serialize error: " + text.error());
  return std::move(*text);
}

}  // namespace corvane_client::tools
