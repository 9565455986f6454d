/*
 * Keeps secrets as keys in the kernel's user keyring and holds no state in the process. Reading
 * and removing first search by description for a serial number and then act on that number. The
 * key can vanish between the two steps, and both then treat it as absent. Storing takes the serial
 * from add_key and uses it to set the permissions and the timeout. Failures travel in errno, which
 * must be read before another call overwrites it.
 */
#include "platform/keyring.h"

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text.h"

namespace platform::keyring {
namespace {

constexpr const char* kKeyType = "user";
/// Possessor and user: view, read, write, search, link, set attributes. Group and others: none.
constexpr unsigned long kPermissions = 0x3f3f0000UL;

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

Lookup read_user_key(std::string_view description, std::string* payload, std::string* error) {
  const long id = find_key(std::string(description));
  if (id == 0) return Lookup::absent;
  if (id < 0) {
    *error = call_error("keyctl", errno);
    return Lookup::failed;
  }
  std::vector<char> buffer(4096);
  // KEYCTL_READ returns the payload's full size even when the buffer is too small. A payload of
  // 5000 bytes against 4096 returns 5000, so the buffer is wiped, enlarged to 5000 and read again.
  for (;;) {
    const long size = keyctl(KEYCTL_READ, static_cast<unsigned long>(id),
                             reinterpret_cast<unsigned long>(buffer.data()), buffer.size());
    if (size < 0) {
      if (absent_errno(errno)) return Lookup::absent;  // dropped since the search
      *error = call_error("keyctl", errno);
      return Lookup::failed;
    }
    if (static_cast<std::size_t>(size) <= buffer.size()) {
      // Copy first, then wipe. explicit_bzero is used because the compiler may drop a plain memset
      // on memory about to be freed.
      payload->assign(buffer.data(), static_cast<std::size_t>(size));
      ::explicit_bzero(buffer.data(), buffer.size());
      return Lookup::found;
    }
    ::explicit_bzero(buffer.data(), buffer.size());
    buffer.assign(static_cast<std::size_t>(size), '\0');  // it grew between two reads
  }
}

bool store_user_key(std::string_view description, std::string_view payload,
                    std::chrono::seconds timeout, std::string* error) {
  // The call needs a terminated string, which a string_view does not promise; the payload goes
  // with its length instead.
  const std::string name(description);
  const long id = ::syscall(SYS_add_key, kKeyType, name.c_str(), payload.data(), payload.size(),
                            KEY_SPEC_USER_KEYRING);
  if (id < 0) {
    *error = call_error("add_key", errno);
    return false;
  }
  const auto serial = static_cast<unsigned long>(id);
  // A timeout of 0 would tell the kernel to remove the expiry, and a negative count would become a
  // huge unsigned one.
  const auto seconds = static_cast<unsigned long>(timeout.count() < 1 ? 1 : timeout.count());
  if (keyctl(KEYCTL_SETPERM, serial, kPermissions) < 0 ||
      keyctl(KEYCTL_SET_TIMEOUT, serial, seconds) < 0) {
    // Saved because the clean-up call below can overwrite errno.
    const int err = errno;
    keyctl(KEYCTL_INVALIDATE, serial);  // a key without its limits is not left behind
    *error = call_error("keyctl", err);
    return false;
  }
  return true;
}

bool remove_user_key(std::string_view description, std::string* error) {
  const long id = find_key(std::string(description));
  if (id == 0) return true;
  // Unlinking is tried only when invalidating failed for a reason other than the key being gone.
  // If that fails too, the error reported is the unlink's.
  if (id < 0 ||
      (keyctl(KEYCTL_INVALIDATE, static_cast<unsigned long>(id)) < 0 && !absent_errno(errno) &&
       keyctl(KEYCTL_UNLINK, static_cast<unsigned long>(id),
              static_cast<unsigned long>(KEY_SPEC_USER_KEYRING)) < 0)) {
    *error = call_error("keyctl", errno);
    return false;
  }
  return true;
}

}  // namespace platform::keyring
