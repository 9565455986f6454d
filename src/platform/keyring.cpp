#include "platform/keyring.h"

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace platform::keyring {
namespace {

constexpr const char* kKeyType = "user";
/// The user who owns the key: view, read, write, search, link, set attributes. Possessors, group
/// and others: none. A possessor right would reach any other uid that kept the user's session
/// keyring (what `sudo -u` and a non-login `su` leave behind), and the owner needs none of them.
constexpr unsigned long kPermissions = 0x003f0000UL;

std::string call_error(const char* call, int err) {
  return std::string(call) + ": " + text::errno_text(err);
}

// These codes mean that the key is gone or no longer usable; other codes count as real failures.
bool absent_errno(int err) {
  return err == ENOKEY || err == EKEYEXPIRED || err == EKEYREVOKED;
}

long keyctl(int operation, unsigned long a = 0, unsigned long b = 0, unsigned long c = 0,
            unsigned long d = 0) {
  return ::syscall(SYS_keyctl, operation, a, b, c, d);
}

/// The key's serial number; 0 when there is none, -1 with errno when the search failed.
long find_key(const std::string& description) {
  const long id = keyctl(KEYCTL_SEARCH, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING),
                         reinterpret_cast<unsigned long>(kKeyType),
                         reinterpret_cast<unsigned long>(description.c_str()), 0);
  // Key serials are positive, which leaves 0 free to mean absent.
  if (id >= 0) return id;
  return absent_errno(errno) ? 0 : -1;
}

}  // namespace

Result<bool> read_user_key(std::string_view description, std::string* payload) {
  const long id = find_key(std::string(description));
  if (id == 0) return false;
  if (id < 0) return fail(call_error("keyctl", errno));
  std::vector<char> buffer(4096);
  for (;;) {
    const long size = keyctl(KEYCTL_READ, static_cast<unsigned long>(id),
                             reinterpret_cast<unsigned long>(buffer.data()), buffer.size());
    if (size < 0) {
      if (absent_errno(errno)) return false;  // dropped since the search
      return fail(call_error("keyctl", errno));
    }
    if (static_cast<std::size_t>(size) <= buffer.size()) {
      payload->assign(buffer.data(), static_cast<std::size_t>(size));
      ::explicit_bzero(buffer.data(), buffer.size());
      return true;
    }
    ::explicit_bzero(buffer.data(), buffer.size());
    buffer.assign(static_cast<std::size_t>(size), '\0');  // it grew between two reads
  }
}

Result<> store_user_key(std::string_view description, std::string_view payload,
                        std::chrono::seconds timeout) {
  // The key is made in the process keyring, which this process always possesses: a key made
  // straight in the user keyring is possessed only when the session keyring links that keyring
  // (not under `keyctl session` or a service's private keyring), and without possession the
  // default rights do not let its owner set its permissions or timeout. Only a key with both set
  // is linked into the user keyring, where it replaces an older key of the same description in
  // one step; the process keyring goes away with the process.
  const std::string name(description);
  const long id = ::syscall(SYS_add_key, kKeyType, name.c_str(), payload.data(), payload.size(),
                            KEY_SPEC_PROCESS_KEYRING);
  if (id < 0) return fail(call_error("add_key", errno));
  const auto serial = static_cast<unsigned long>(id);
  const auto process_keyring = static_cast<unsigned long>(KEY_SPEC_PROCESS_KEYRING);
  // keyctl(2) takes the timeout as an unsigned int.
  const auto seconds = static_cast<unsigned long>(
      std::clamp<std::chrono::seconds::rep>(timeout.count(), 1, UINT_MAX));
  const char* failed = nullptr;
  if (keyctl(KEYCTL_SETPERM, serial, kPermissions) < 0) {
    failed = "keyctl setperm";
  } else if (keyctl(KEYCTL_SET_TIMEOUT, serial, seconds) < 0) {
    failed = "keyctl set_timeout";
  }
  // A key that the user keyring holds under this description already is replaced by the link.
  const long displaced = failed == nullptr ? find_key(name) : 0;
  if (failed == nullptr &&
      keyctl(KEYCTL_LINK, serial, static_cast<unsigned long>(KEY_SPEC_USER_KEYRING)) < 0) {
    failed = "keyctl link into the user keyring";
  }
  const int err = errno;
  // Invalidated, a key's payload does not wait for the kernel's garbage collection.
  if (failed != nullptr) keyctl(KEYCTL_INVALIDATE, serial);
  keyctl(KEYCTL_UNLINK, serial, process_keyring);
  if (failed != nullptr) return fail(call_error(failed, err));
  if (displaced > 0 && displaced != id) {
    keyctl(KEYCTL_INVALIDATE, static_cast<unsigned long>(displaced));
  }
  return {};
}

Result<> remove_user_key(std::string_view description) {
  const long id = find_key(std::string(description));
  if (id == 0) return {};
  if (id < 0 ||
      (keyctl(KEYCTL_INVALIDATE, static_cast<unsigned long>(id)) < 0 && !absent_errno(errno) &&
       keyctl(KEYCTL_UNLINK, static_cast<unsigned long>(id),
              static_cast<unsigned long>(KEY_SPEC_USER_KEYRING)) < 0)) {
    return fail(call_error("keyctl", errno));
  }
  return {};
}

}  // namespace platform::keyring
