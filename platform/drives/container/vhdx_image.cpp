#include "platform/drives/container/vhdx_image.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/crc32c.h"
#include "platform/drives/container/source_readers.h"
#include "platform/drives/container/source_run.h"
#include "platform/drives/container/vhdx_log.h"
#include "platform/drives/container/vhdx_metadata.h"

namespace {

constexpr std::uint64_t header_offsets[2] = {64 << 10, 128 << 10};
constexpr std::size_t header_bytes = 4096;
constexpr std::uint64_t bitmap_bytes = 1 << 20;  // one chunk's sector bitmap
constexpr std::uint64_t mib = 1 << 20;

enum block_state : std::uint64_t {
  not_present = 0,
  undefined = 1,
  zero = 2,
  unmapped = 3,
  fully_present = 6,
  partially_present = 7,
};

// The kind of block a VHDX image keeps in its drive's cache.
enum : int { sector_bitmap_block };

class vhdx_image final : public cached_disk_image {
 public:
  vhdx_image(source_ptr file, vhdx_layout layout, std::vector<std::uint64_t> bat,
             std::unique_ptr<disk_image> parent, std::shared_ptr<inflate_cache> cache)
      : cached_disk_image(std::move(cache)),
        file_(std::move(file)),
        layout_(std::move(layout)),
        bat_(std::move(bat)),
        parent_(std::move(parent)),
        chunk_ratio_((std::uint64_t{1} << 23) * layout_.sector_bytes / layout_.block_bytes) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "vhdx"; }

 private:
  std::uint64_t entry_of(std::uint64_t block) const { return bat_[block + block / chunk_ratio_]; }
  std::size_t read_partial(std::uint64_t at, std::uint64_t host, std::uint8_t* bytes,
                           std::size_t length) const;
  bool sector_present(std::uint64_t sector) const;

  source_ptr file_;
  vhdx_layout layout_;
  std::vector<std::uint64_t> bat_;
  std::unique_ptr<disk_image> parent_;
  std::uint64_t chunk_ratio_;  // blocks to a sector bitmap
};

// Whether the child holds `sector` of a partly present block; false too when its bitmap
// cannot be read, which the caller's read of the parent then stands for.
bool vhdx_image::sector_present(std::uint64_t sector) const {
  const std::uint64_t sectors_per_chunk = std::uint64_t{1} << 23;
  const std::uint64_t chunk = sector / sectors_per_chunk;
  // A bitmap the file holds less of, or none of, has its other bits clear.
  const inflate_cache::block bitmap = cache_->get(
      owner_, sector_bitmap_block, chunk, bitmap_bytes, [&](std::vector<std::uint8_t>& bytes) {
        const std::uint64_t index = chunk * (chunk_ratio_ + 1) + chunk_ratio_;
        const std::uint64_t entry = index < bat_.size() ? bat_[index] : 0;
        if ((entry & 7) == fully_present)
          file_->read(entry >> 20 << 20, bytes.data(), bytes.size());
        return true;
      });
  if (bitmap == nullptr) return false;
  const std::uint64_t bit = sector % sectors_per_chunk;
  return (*bitmap)[bit / 8] >> (bit % 8) & 1;
}

std::size_t vhdx_image::read_partial(std::uint64_t at, std::uint64_t host, std::uint8_t* bytes,
                                     std::size_t length) const {
  const std::uint32_t unit = layout_.sector_bytes;
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t sector = (at + done) / unit;
    const bool present = sector_present(sector);
    std::size_t piece = std::min<std::uint64_t>(length - done, (sector + 1) * unit - at - done);
    while (done + piece < length && sector_present((at + done + piece) / unit) == present) {
      piece += std::min<std::size_t>(unit, length - done - piece);
    }
    const std::uint64_t within = (at + done) % layout_.block_bytes;
    const std::size_t got = present ? file_->read(host + within, bytes + done, piece)
                                    : read_parent(parent_.get(), at + done, bytes + done, piece);
    if (got < piece) return done + got;
    done += piece;
  }
  return length;
}

std::size_t vhdx_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*file_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.block_bytes;
    const std::size_t piece = std::min<std::uint64_t>(length - done, layout_.block_bytes - within);
    const std::uint64_t entry = entry_of(at / layout_.block_bytes);
    const std::uint64_t host = entry >> 20 << 20;
    const std::uint64_t state = entry & 7;
    if (state == fully_present) {
      if (!runs.add(host + within, bytes + done, piece)) return runs.short_at() - bytes;
      done += piece;
      continue;
    }
    if (!runs.flush()) return runs.short_at() - bytes;
    std::size_t got = piece;
    if (state == partially_present && parent_ != nullptr) {
      got = read_partial(at, host, bytes + done, piece);
    } else if (state == not_present && parent_ != nullptr) {
      got = read_parent(parent_.get(), at, bytes + done, piece);
    } else if (state == not_present || state == undefined || state == zero || state == unmapped) {
      std::memset(bytes + done, 0, piece);
    } else {
      return done;  // a state no writer sets: the table is damaged here
    }
    if (got < piece) return done + got;
    done += piece;
  }
  if (!runs.flush()) return runs.short_at() - bytes;
  cache_->delivered(length);
  return length;
}

void vhdx_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*file_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.block_bytes;
    const std::uint64_t piece = std::min(length - done, layout_.block_bytes - within);
    const std::uint64_t entry = entry_of(at / layout_.block_bytes);
    if ((entry & 7) == fully_present) hints.add((entry >> 20 << 20) + within, piece);
    done += piece;
  }
}

// The current header's log: the valid header of the higher sequence number.
std::string read_headers(const byte_source& file, vhdx_log_place& log) {
  std::uint8_t header[header_bytes];
  bool found = false;
  std::uint64_t best = 0;
  for (std::uint64_t offset : header_offsets) {
    if (file.read(offset, header, sizeof header) != sizeof header) continue;
    if (std::memcmp(header, "head", 4) != 0 ||
        crc32c(header, sizeof header, 4) != get_le32(header + 4)) {
      continue;
    }
    const std::uint64_t sequence = get_le64(header + 8);
    if (found && sequence <= best) continue;
    if (get_le16(header + 66) != 1) return "VHDX image: unsupported version";
    if (get_le16(header + 64) != 0) return "VHDX image: unsupported log version";
    found = true;
    best = sequence;
    std::memcpy(log.guid, header + 48, 16);
    log.length = get_le32(header + 68);
    log.offset = get_le64(header + 72);
  }
  return found ? "" : "VHDX image: header checksum wrong";
}

// The block allocation table, checked to cover the disk and to point inside the file.
std::string read_bat(const byte_source& file, const vhdx_layout& layout,
                     std::vector<std::uint64_t>& bat) {
  const std::uint64_t blocks = (layout.disk_bytes - 1) / layout.block_bytes + 1;
  const std::uint64_t ratio = (std::uint64_t{1} << 23) * layout.sector_bytes / layout.block_bytes;
  const std::uint64_t chunks = (blocks - 1) / ratio + 1;
  const std::uint64_t needed =
      layout.has_parent ? chunks * (ratio + 1) : blocks + (blocks - 1) / ratio;
  if (needed > layout.bat_bytes / 8) return "VHDX image: block table is smaller than the disk";
  std::vector<std::uint8_t> raw(needed * 8);
  if (file.read(layout.bat_offset, raw.data(), raw.size()) != raw.size()) {
    return "VHDX image: block table cannot be read";
  }
  bat.resize(needed);
  for (std::uint64_t i = 0; i < needed; ++i) {
    bat[i] = get_le64(&raw[i * 8]);
    const std::uint64_t state = bat[i] & 7;
    const std::uint64_t host = bat[i] >> 20 << 20;
    const std::uint64_t span = (i + 1) % (ratio + 1) == 0 ? bitmap_bytes : layout.block_bytes;
    if ((state == fully_present || state == partially_present) &&
        (host < mib || host > file.size() || file.size() - host < span)) {
      return "VHDX image: block lies outside the file";
    }
  }
  return "";
}

}  // namespace

open_status open_vhdx(const container_file& file, std::unique_ptr<disk_image>& image,
                      std::string& reason) {
  const source_ptr& source = file.fd;
  std::uint8_t signature[8];
  if (source->read(0, signature, 8) != 8 || std::memcmp(signature, "vhdxfile", 8) != 0) {
    return open_status::not_this_kind;
  }
  vhdx_log_place log;
  source_ptr replayed;
  vhdx_layout layout;
  std::vector<std::uint64_t> bat;
  reason = read_headers(*source, log);
  if (reason.empty()) reason = replay_vhdx_log(source, log, replayed);
  if (reason.empty()) reason = read_vhdx_layout(*replayed, layout);
  if (reason.empty()) reason = read_bat(*replayed, layout, bat);
  if (!reason.empty()) return open_status::failed;
  std::unique_ptr<disk_image> parent;
  if (layout.has_parent &&
      !open_first_held(file, layout.parent_names, "parent disk", parent, reason)) {
    return open_status::failed;
  }
  image = std::make_unique<vhdx_image>(replayed, std::move(layout), std::move(bat),
                                       std::move(parent), file.chain.cache);
  return open_status::opened;
}
