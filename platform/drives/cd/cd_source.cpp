#include "platform/drives/cd/cd_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Sectors gathered by one read of a plain image, so that a long directory is not one huge read.
constexpr std::size_t max_run_sectors = 256;

}  // namespace

cd_source::cd_source(std::unique_ptr<disk_image> file, const cd_track_layout& layout)
    : file_(std::move(file)), layout_(layout) {
  const std::uint64_t size = file_->size();
  if (size > layout_.start_bytes) {
    std::uint64_t stored = (size - layout_.start_bytes) / layout_.sector_bytes;
    // A last raw sector cut inside its error codes still holds its user data whole.
    std::uint64_t rest = (size - layout_.start_bytes) % layout_.sector_bytes;
    if (rest >= layout_.data_offset + cd_sector_bytes) ++stored;
    sector_count_ = stored;
  }
}

std::size_t cd_source::read(std::uint64_t sector, std::size_t count, std::uint8_t* out) const {
  if (sector >= sector_count_) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, sector_count_ - sector));
  std::size_t done = 0;
  if (layout_.sector_bytes == cd_sector_bytes) {
    while (done < count) {
      std::size_t run = std::min(count - done, max_run_sectors);
      std::uint64_t offset = layout_.start_bytes + (sector + done) * cd_sector_bytes;
      std::size_t got = file_->read(offset, out + done * cd_sector_bytes, run * cd_sector_bytes);
      done += got / cd_sector_bytes;
      if (got != run * cd_sector_bytes) break;
    }
    return done;
  }
  for (; done < count; ++done) {
    std::uint64_t offset =
        layout_.start_bytes + (sector + done) * layout_.sector_bytes + layout_.data_offset;
    if (file_->read(offset, out + done * cd_sector_bytes, cd_sector_bytes) != cd_sector_bytes) {
      break;
    }
  }
  return done;
}

bool raw_track_layout(const byte_source& file, std::uint64_t start_bytes,
                      std::uint32_t sector_bytes, cd_track_layout& layout) {
  std::uint8_t header[16];
  std::uint32_t data_offset = 0;
  const std::uint64_t at = start_bytes + std::uint64_t{16} * sector_bytes;
  if (at < start_bytes || file.read(at, header, sizeof header) != sizeof header ||
      !raw_sector_mode(header, data_offset)) {
    return false;
  }
  layout = {start_bytes, sector_bytes, data_offset};
  return true;
}

namespace {

class sector_source final : public byte_source {
 public:
  sector_source(std::shared_ptr<const cd_source> source, std::uint64_t first, std::uint64_t size)
      : source_(std::move(source)), first_(first), size_(size) {}
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    if (offset >= size_) return 0;
    length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::vector<std::uint8_t> sector(cd_sector_bytes);
    std::size_t done = 0;
    while (done < length) {
      const std::uint64_t at = offset + done;
      const std::size_t within = static_cast<std::size_t>(at % cd_sector_bytes);
      const std::size_t part = std::min<std::size_t>(length - done, cd_sector_bytes - within);
      if (source_->read(first_ + at / cd_sector_bytes, 1, sector.data()) != 1) break;
      std::memcpy(out + done, sector.data() + within, part);
      done += part;
    }
    return done;
  }

 private:
  std::shared_ptr<const cd_source> source_;
  std::uint64_t first_;
  std::uint64_t size_;
};

}  // namespace

source_ptr make_sector_source(std::shared_ptr<const cd_source> source, std::uint64_t first,
                              std::uint64_t size) {
  return std::make_shared<sector_source>(std::move(source), first, size);
}

bool raw_sector_mode(const std::uint8_t* raw, std::uint32_t& data_offset) {
  static const std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  if (std::memcmp(raw, sync, sizeof sync) != 0) return false;
  if (raw[15] == 1) {
    data_offset = mode1_data_offset;
    return true;
  }
  if (raw[15] == 2) {
    data_offset = mode2_data_offset;
    return true;
  }
  return false;
}
