#pragma once
// Local git repositories for the module fetch's tests, made with the real git.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "temp_dir.h"

namespace modules_test {

/// The standard output of `git ARGS` (a shell word list of the test's own, paths without blanks),
/// run with a fixed identity and no user or system configuration. Throws when git fails.
inline std::string git(const std::string& args) {
  const std::string command =
      "env -i PATH=/usr/bin:/bin HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t "
      "GIT_AUTHOR_EMAIL=t@example.invalid GIT_COMMITTER_NAME=t "
      "GIT_COMMITTER_EMAIL=t@example.invalid "
      "git " +
      args + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen: " + command);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) throw std::runtime_error("failed: " + command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// A bare repository `name`.git in `dir` with the branch main (files v1.txt and main.txt) and the
/// annotated tag v1 on the commit before it (v1.txt only); returns its path.
inline std::string make_source(const test_support::TempDir& dir, const std::string& name) {
  const std::string work = dir.make_dir(name + "-work");
  git("-C " + work + " init -q -b main");
  dir.write(name + "-work/v1.txt", "v1\n");
  git("-C " + work + " add .");
  git("-C " + work + " commit -q -m v1");
  git("-C " + work + " tag -a -m release v1");
  dir.write(name + "-work/main.txt", "main\n");
  git("-C " + work + " add .");
  git("-C " + work + " commit -q -m main");
  const std::string bare = dir.file(name + ".git");
  git("clone -q --bare " + work + " " + bare);
  return bare;
}

}  // namespace modules_test

#include <sys/wait.h>

#include "platform/process/child_group.h"

namespace modules_test {

/// Runs `command` (its arguments single-quoted for the shell) with the environment git() uses;
/// returns its exit status.
inline int run(const platform::process::Command& command) {
  std::string line =
      "env -i PATH=/usr/bin:/bin HOME=/nonexistent GIT_CONFIG_NOSYSTEM=1 " + command.name;
  for (const std::string& arg : command.args) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += " " + quoted + "'";
  }
  const int status = std::system((line + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace modules_test
