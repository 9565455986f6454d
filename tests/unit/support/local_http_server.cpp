/*
 * Runs the Python server as a child process tied to this object by two pipes. The constructor
 * blocks until the server has written its port as the first line of its output, so url() can be
 * used as soon as construction ends. The destructor closes the server's input before it waits,
 * since waiting first would never end.
 */
#include "local_http_server.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace test_support {

using platform::UniqueFd;

LocalHttpServer::LocalHttpServer() {
  int in[2], out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held a copy of the
  // write end of its own input, it would never see that input end.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  UniqueFd in_read(in[0]);
  stdin_.reset(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  UniqueFd out_read(out[0]), out_write(out[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  const std::string script = std::string(KAVREL_TEST_DATA) + "/aws/local_http_server.py";
  char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                  nullptr};
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // A failed posix_spawn leaves the pid unspecified, and -1 makes the destructor skip the wait.
    pid_ = -1;
    return;
  }
  // With this copy closed, a server that exits without printing a port gives end of file below
  // instead of a read that never returns.
  out_write.reset();
  std::string line;
  char c;
  ssize_t n;
  while ((n = ::read(out_read.get(), &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
    if (n == 1 && c == '\n') break;
    if (n == 1) line += c;
  }
  port_ = line.empty() ? 0 : std::stoi(line);
}

LocalHttpServer::~LocalHttpServer() {
  stdin_.reset();  // the server stops at end of input
  if (pid_ > 0) {
    int status;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

std::string LocalHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace test_support
