#pragma once
// Secrets kept in the Linux kernel's user keyring (`@u`) as keys of type "user": they live in
// kernel memory, never in a file, and the kernel drops them when their timeout runs out. Through
// the add_key(2) and keyctl(2) system calls directly: each operation needed is one call, and a
// library would add a dependency without taking any work off this file.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::keyring {

/// Reads the payload of the "user" key `description` reachable from the user keyring into
/// *payload (written there in place, so that no moved-from copy of a secret is left behind): true
/// when it was read, false when there is no such key (none, expired, revoked or invalidated).
/// Fails when the keyring cannot be used here, naming the call and its errno text.
Result<bool> read_user_key(std::string_view description, std::string* payload);

/// Puts `payload` into a new "user" key `description` that gives its user every right and
/// possessors, group and others none, and that the kernel drops after `timeout` (at least one
/// second, at most UINT_MAX seconds), and only then links it into the user keyring, where it
/// replaces a key of the same description in one step (a reader sees the old payload or the new
/// one, never a part). Fails naming the failed step and its errno text; nothing of the new key is
/// left behind then.
Result<> store_user_key(std::string_view description, std::string_view payload,
                        std::chrono::seconds timeout);

/// Invalidates the "user" key `description` of the user keyring; done also when there is none.
Result<> remove_user_key(std::string_view description);

}  // namespace platform::keyring
