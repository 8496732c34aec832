#include "platform/base/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

// A reader that went away (a pipe to head, a pager quit early) ends the run at once and
// silently, as it ends every other Unix tool.
void end_as_broken_pipe() {
  std::signal(SIGPIPE, SIG_DFL);
  std::raise(SIGPIPE);
}

}  // namespace

int write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor left non-blocking by whoever opened it: wait until it takes more.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      const int error = errno;
      if (error == EPIPE) end_as_broken_pipe();
      return error;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}
