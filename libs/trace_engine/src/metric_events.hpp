#pragma once
// Which events' args the page-load metrics read, so that a reader for them can leave the others'.

#include <string_view>

namespace trace_engine::detail {

bool metrics_read_args(std::string_view event_name);

}  // namespace trace_engine::detail
