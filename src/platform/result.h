#pragma once
// The one spelling of "a value or the reason there is none" for every layer: a function below the
// driver that can fail returns a Result, and the driver writes the line and ends the run.
//
// Result is tl::expected (Debian's libexpected-dev) rather than std::expected: the tool also
// builds with clang 14 (the fuzz targets, clang-tidy), whose C++20 mode cannot use libstdc++'s
// std::expected. The two share their interface (value(), error(), has_value(), and_then,
// or_else, transform), so the alias can later name std::expected without touching its users.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace platform {

/// Why an operation failed, as the text the user reads after the line's prefix (the tool's error
/// texts: "open PATH: ERRNO", "getwd: ERRNO"). Layers with richer failures (the AWS errors) pass
/// their own type as Result's second parameter.
struct Error {
  std::string text;

  bool operator==(const Error&) const = default;
};

/// A T, or the Error that kept the function from producing it. Result<> is success or an Error.
template <class T = void, class E = Error>
using Result = tl::expected<T, E>;

/// The failed side of a Result, for `return fail(...)` in a function returning Result<T>.
inline tl::unexpected<Error> fail(std::string text) {
  return tl::unexpected<Error>(Error{std::move(text)});
}

}  // namespace platform
