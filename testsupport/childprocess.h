#pragma once
// Runs part of a test in a child process, for what must not touch the test
// process itself: resource limits, another user, a crash on purpose.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace nvtest {

// Forks, runs body in the child and ends the child with its result at once
// (no exit handlers, so no leak check of the copied process). Returns that
// result, or -signal when the child was killed, -1000 when no child was made.
inline int RunInChildProcess(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1000;
  if (pid == 0) {
    int result = 100;
    try {
      result = body();
    } catch (...) {
      result = 101;
    }
    _exit(result);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1000;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace nvtest
