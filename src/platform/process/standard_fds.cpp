// Filling closed standard descriptors with the null device.

#include "platform/process/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::process {

void open_missing_standard_fds() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() takes the lowest free number, which is this one: those below are open by now.
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

}  // namespace platform::process
