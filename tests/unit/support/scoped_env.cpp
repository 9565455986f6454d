/*
 * Changes the environment of the whole process and undoes it from saved_, which save() fills
 * before each change and the destructor plays back.
 */
#include "scoped_env.h"

#include <cstdlib>

namespace test_support {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  save(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  save(name);
  ::unsetenv(name.c_str());
}

void ScopedEnv::assign(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    set(name, *value);
  } else {
    unset(name);
  }
}

void ScopedEnv::save(const std::string& name) {
  // The first saved value stays: after a, b and c in turn, the destructor brings back a.
  if (saved_.count(name) != 0) return;
  const char* old = std::getenv(name.c_str());
  // The value is copied because a later setenv may invalidate getenv's pointer. nullopt means
  // unset, which differs from set but empty.
  saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
}

}  // namespace test_support
