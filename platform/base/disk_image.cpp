#include "platform/base/disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

class raw_window final : public disk_image {
 public:
  raw_window(int fd, std::uint64_t start, std::uint64_t size, bool owns, const char* kind)
      : fd_(fd), start_(start), size_(size), owns_(owns), kind_(kind) {}
  ~raw_window() override {
    if (owns_) close(fd_);
  }
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_ || start_ > UINT64_MAX - offset) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    return read_at(fd_, start_ + offset, buffer, length);
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size_ || start_ > UINT64_MAX - offset) return;
    length = std::min<std::uint64_t>(length, size_ - offset);
    constexpr auto offset_limit = static_cast<std::uint64_t>(LLONG_MAX);
    if (start_ + offset >= offset_limit || length > offset_limit - (start_ + offset)) return;
    posix_fadvise(fd_, static_cast<off_t>(start_ + offset), static_cast<off_t>(length),
                  POSIX_FADV_WILLNEED);
  }
  const char* kind() const override { return kind_; }

 private:
  int fd_;
  std::uint64_t start_;
  std::uint64_t size_;
  bool owns_;
  const char* kind_;
};

}  // namespace

std::unique_ptr<disk_image> make_raw_window(int fd, std::uint64_t start, std::uint64_t size,
                                            bool owns, const char* kind) {
  return std::make_unique<raw_window>(fd, start, size, owns, kind);
}

std::unique_ptr<disk_image> make_raw_image(int fd, std::uint64_t size) {
  return make_raw_window(fd, 0, size, true);
}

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
