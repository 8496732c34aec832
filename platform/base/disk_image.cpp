#include "platform/base/disk_image.h"

#include <algorithm>

namespace {

class raw_window final : public disk_image {
 public:
  raw_window(source_ptr source, std::uint64_t start, std::uint64_t size, const char* kind)
      : source_(std::move(source)), start_(start), size_(size), kind_(kind) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_ || start_ > UINT64_MAX - offset) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    return source_->read(start_ + offset, buffer, length);
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    if (offset >= size_ || start_ > UINT64_MAX - offset) return;
    source_->will_need(start_ + offset, std::min<std::uint64_t>(length, size_ - offset));
  }
  const char* kind() const override { return kind_; }

 private:
  source_ptr source_;
  std::uint64_t start_;
  std::uint64_t size_;
  const char* kind_;
};

}  // namespace

std::unique_ptr<disk_image> make_raw_window(source_ptr source, std::uint64_t start,
                                            std::uint64_t size, const char* kind) {
  return std::make_unique<raw_window>(std::move(source), start, size, kind);
}

std::unique_ptr<disk_image> make_raw_image(source_ptr source) {
  const std::uint64_t size = source->size();
  return make_raw_window(std::move(source), 0, size);
}
