#include "platform/base/mapped_bytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace {

class mapped_source final : public byte_source {
 public:
  mapped_source(unsigned char* data, std::size_t size, std::size_t capacity)
      : data_(data), size_(size), capacity_(capacity) {}
  ~mapped_source() override { munmap(data_, capacity_); }
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    std::memcpy(buffer, data_ + offset, length);
    return length;
  }

 private:
  unsigned char* data_;
  std::size_t size_;
  std::size_t capacity_;
};

}  // namespace

mapped_bytes::~mapped_bytes() {
  if (data_ != nullptr) munmap(data_, capacity_);
}

bool mapped_bytes::reserve(std::uint64_t bytes) {
  if (bytes <= capacity_) return true;
  constexpr std::uint64_t huge_page = std::uint64_t{2} << 20;
  if (bytes > SIZE_MAX / 2) return false;
  const auto wanted = static_cast<std::size_t>((bytes + huge_page - 1) / huge_page * huge_page);
  void* at = data_ == nullptr
                 ? mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                 : mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  if (at == MAP_FAILED) return false;
  madvise(at, wanted, MADV_HUGEPAGE);
  data_ = static_cast<unsigned char*>(at);
  capacity_ = wanted;
  return true;
}

source_ptr mapped_bytes::release(std::uint64_t size) {
  if (data_ == nullptr) return make_memory_source({});
  auto source = std::make_shared<mapped_source>(data_, static_cast<std::size_t>(size), capacity_);
  data_ = nullptr;
  capacity_ = 0;
  return source;
}
