// Runs the command interpreter in a child process; while it runs this program ignores the
// terminal's interrupt and quit signals, as system() does, and takes the terminal back after.
#include "platform/shell.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal_backend.h"

namespace halyard {
namespace {

const char* ShellPath() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
}

// Makes this program's group the terminal's foreground group again, in case the interpreter's
// job control left another one there (we would be stopped at our next read or write).
void TakeTerminalBack(int fd) {
  if (!isatty(fd) || tcgetpgrp(fd) == getpgrp()) return;
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGTTOU, &ignore, &previous);
  tcsetpgrp(fd, getpgrp());
  sigaction(SIGTTOU, &previous, nullptr);
}

}  // namespace

bool RunCommandInterpreter() {
  const char* shell = ShellPath();
  const bool wasScreenMode = SuspendScreenMode();

  // The child reports a failed exec through a pipe that closes by itself on success.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    ResumeScreenMode(wasScreenMode);
    return false;
  }

  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  const pid_t child = fork();
  if (child == 0) {
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH, SIGPIPE, SIGTSTP})
      std::signal(signal, SIG_DFL);
    close(report[0]);
    execl(shell, shell, static_cast<char*>(nullptr));
    const int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);

  bool started = child > 0;
  if (started) {
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n > 0) started = false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(report[0]);

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  TakeTerminalBack(KeyboardFd());
  ResumeScreenMode(wasScreenMode);
  return started;
}

}  // namespace halyard
