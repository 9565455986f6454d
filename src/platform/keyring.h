#pragma once
// Secrets kept in the Linux kernel's user keyring (`@u`) as keys of type "user": they live in
// kernel memory, never in a file, and the kernel drops them when their timeout runs out. Through
// the add_key(2) and keyctl(2) system calls directly: each operation needed is one call, and a
// library would add a dependency without taking any work off this file.

#include <chrono>
#include <string>
#include <string_view>

namespace platform::keyring {

/// What a look-up found.
enum class Lookup {
  found,   ///< the payload was read
  absent,  ///< no such key (none, expired, revoked or invalidated)
  failed,  ///< the keyring cannot be used here: *error names the call and its errno text
};

/// Reads the payload of the "user" key `description` reachable from the user keyring.
Lookup read_user_key(std::string_view description, std::string* payload, std::string* error);

/// Puts `payload` into a new "user" key `description` that gives its user every right and
/// possessors, group and others none, and that the kernel drops after `timeout` (at least one
/// second, at most UINT_MAX seconds), and only then links it into the user keyring, where it
/// replaces a key of the same description in one step (a reader sees the old payload or the new
/// one, never a part). False with *error naming the failed step and its errno text; nothing of
/// the new key is left behind then.
bool store_user_key(std::string_view description, std::string_view payload,
                    std::chrono::seconds timeout, std::string* error);

/// Invalidates the "user" key `description` of the user keyring; true also when there is none.
bool remove_user_key(std::string_view description, std::string* error);

}  // namespace platform::keyring
