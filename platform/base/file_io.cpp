#include "platform/base/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

std::size_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t length) {
  // pread takes a signed offset: anything beyond it is past every file's end.
  constexpr auto offset_limit = static_cast<std::uint64_t>(LLONG_MAX);
  if (offset >= offset_limit) return 0;
  if (length > offset_limit - offset) length = static_cast<std::size_t>(offset_limit - offset);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::uint64_t file_bytes(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return 0;
  if (S_ISREG(status.st_mode)) return static_cast<std::uint64_t>(status.st_size);
  if (!S_ISBLK(status.st_mode)) return 0;
  // A block device's size is where its end lies; reads never use the file position.
  off_t end = lseek(fd, 0, SEEK_END);
  return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}
