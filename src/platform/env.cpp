/*
 * Reads environment variables through getenv, turning its null into an empty string.
 */
#include "platform/env.h"

#include <cstdlib>

namespace platform::env {

std::string get(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace platform::env
