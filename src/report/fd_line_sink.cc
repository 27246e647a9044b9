#include "report/fd_line_sink.h"

#include <poll.h>

#include <cerrno>

namespace annosift {
namespace {

constexpr const char* kName = "standard output";

// Waits until `fd` can take more bytes; false with errno set when it
// cannot tell.
bool wait_writable(int fd) {
  struct pollfd p = {fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&p, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Status FdLineSink::write_lines(std::string_view lines) {
  while (!lines.empty()) {
    const ssize_t n = disk_.Write(fd_, lines.data(), lines.size());
    if (n > 0) {
      lines.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == 0) return Status::IoError(kName, EIO);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor in non-blocking mode (set by whoever shares it) whose
      // reader is slow: the lines wait, they do not fail.
      if (wait_writable(fd_)) continue;
    }
    return Status::IoError(kName, errno);
  }
  return Status();
}

}  // namespace annosift
