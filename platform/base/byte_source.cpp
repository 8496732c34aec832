#include "platform/base/byte_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/base/file_io.h"

namespace {

class file_source final : public byte_source {
 public:
  file_source(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~file_source() override { close(fd_); }
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    return read_at(fd_, offset, buffer, length);
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    constexpr auto offset_limit = static_cast<std::uint64_t>(LLONG_MAX);
    if (offset >= size_ || offset >= offset_limit) return;
    length = std::min({length, size_ - offset, offset_limit - offset});
    posix_fadvise(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  }

 private:
  int fd_;
  std::uint64_t size_;
};

class window_source final : public byte_source {
 public:
  window_source(source_ptr outer, std::uint64_t start, std::uint64_t size)
      : outer_(std::move(outer)), start_(start), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    return outer_->read(start_ + offset, buffer, length);
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size_) return;
    outer_->will_need(start_ + offset, std::min(length, size_ - offset));
  }

 private:
  source_ptr outer_;
  std::uint64_t start_;
  std::uint64_t size_;
};

class memory_source final : public byte_source {
 public:
  explicit memory_source(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    // A read of nothing may come with no buffer at all (an empty vector's), which memcpy
    // must never be given.
    if (offset >= bytes_.size() || length == 0) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, length);
    return length;
  }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

source_ptr make_file_source(int fd, std::uint64_t size) {
  return std::make_shared<file_source>(fd, size);
}

source_ptr make_window_source(source_ptr outer, std::uint64_t start, std::uint64_t size) {
  const std::uint64_t held = outer->size();
  if (start > held) start = held;
  size = std::min(size, held - start);
  return std::make_shared<window_source>(std::move(outer), start, size);
}

source_ptr make_memory_source(std::vector<unsigned char> bytes) {
  return std::make_shared<memory_source>(std::move(bytes));
}
