#include "platform/base/image_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

image_file::~image_file() {
  close(fd_);
}

std::size_t image_file::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  if (offset >= size_) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd_, static_cast<char*>(buffer) + done, length - done,
                        static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}
