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

/// Puts `payload` into the "user" key `description` of the user keyring, replacing the payload
/// of an existing one in one step (a reader sees the old payload or the new one, never a part),
/// gives the possessor and the user every right and group and others none, and makes the kernel
/// drop the key after `timeout` (at least one second). False with *error when a call failed.
bool store_user_key(std::string_view description, std::string_view payload,
                    std::chrono::seconds timeout, std::string* error);

/// Invalidates the "user" key `description` of the user keyring; true also when there is none.
bool remove_user_key(std::string_view description, std::string* error);

}  // namespace platform::keyring
