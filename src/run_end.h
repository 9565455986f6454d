#pragma once
// Where a failure that a layer below returned ends the run: the driver writes its line, then the
// run stops with status 1 (the exit object main catches, so that destructors run).

#include <type_traits>
#include <utility>

#include "platform/result.h"

/// Writes `failure`'s text as one log line, as the layer worded it, and ends the run.
[[noreturn]] void end_run(const platform::Error& failure);

/// The value of `result`; ends the run with its line when it failed.
template <class T>
T value_or_end_run(platform::Result<T> result) {
  if (!result) end_run(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}
