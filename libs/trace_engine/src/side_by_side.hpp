#pragma once
// Running a few independent tasks of the trace readers on threads of their own.

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace trace_engine::detail {

// Runs task(0) .. task(count - 1) side by side.
template <class Task>
void run_in_parallel(std::size_t count, const Task& task) {
  std::vector<std::jthread> workers;
  for (std::size_t k = 1; k < count; ++k) {
    try {
      workers.emplace_back(task, k);
    } catch (const std::system_error&) {  // no thread to spare: run it here
      task(k);
    }
  }
  if (count > 0) task(0);
}

}  // namespace trace_engine::detail
