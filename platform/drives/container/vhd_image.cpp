#include "platform/drives/container/vhd_image.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/printable.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/parent_names.h"

namespace {

constexpr std::size_t sector_bytes = 512;
constexpr std::uint32_t vhd_version = 0x00010000;
constexpr std::uint32_t type_fixed = 2, type_dynamic = 3, type_differencing = 4;
constexpr std::uint32_t unallocated = 0xFFFFFFFF;

struct vhd_layout {
  std::uint64_t disk_bytes = 0;
  std::uint32_t block_bytes = 0;
  std::uint32_t bitmap_bytes = 0;     // before each block's data, a whole number of sectors
  std::vector<std::uint32_t> blocks;  // the sector each block's bitmap starts at
};

class vhd_image final : public cached_disk_image {
 public:
  vhd_image(source_ptr fd, vhd_layout layout, std::unique_ptr<disk_image> parent,
            std::shared_ptr<inflate_cache> cache)
      : cached_disk_image(std::move(cache)),
        fd_(std::move(fd)),
        layout_(std::move(layout)),
        parent_(std::move(parent)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "vhd"; }

 private:
  std::size_t read_block(std::uint64_t offset, std::uint8_t* bytes, std::size_t from,
                         std::size_t to, source_run& runs) const;
  std::uint64_t bitmap_run(std::uint64_t block, std::uint64_t sector, std::uint64_t limit,
                           bool& present) const;

  source_ptr fd_;
  vhd_layout layout_;
  std::unique_ptr<disk_image> parent_;  // none for a dynamic disk: its clear bits read as zeros
};

// How many sectors from `sector` of allocated `block` (up to `limit`) share its bitmap bit,
// which `present` receives; 0 when the bitmap cannot be read.
std::uint64_t vhd_image::bitmap_run(std::uint64_t block, std::uint64_t sector, std::uint64_t limit,
                                    bool& present) const {
  const std::uint64_t at = std::uint64_t{layout_.blocks[block]} * sector_bytes;
  const inflate_cache::block bitmap =
      cache_->get(owner_, 0, block, layout_.bitmap_bytes, [&](std::vector<std::uint8_t>& bytes) {
        return read_exact(fd_, at, bytes.data(), bytes.size());
      });
  if (bitmap == nullptr) return 0;
  auto bit = [&](std::uint64_t at) { return (((*bitmap)[at / 8] >> (7 - at % 8)) & 1) != 0; };
  present = bit(sector);
  std::uint64_t run = 1;
  while (run < limit && bit(sector + run) == present) ++run;
  return run;
}

// Reads bytes [from, to) of `bytes` (disk offset `offset` onwards), all within one allocated
// block, a run of like bitmap bits at a time; returns how far the bytes are good.
std::size_t vhd_image::read_block(std::uint64_t offset, std::uint8_t* bytes, std::size_t from,
                                  std::size_t to, source_run& runs) const {
  const std::uint64_t block = (offset + from) / layout_.block_bytes;
  const std::uint64_t data_start =
      std::uint64_t{layout_.blocks[block]} * sector_bytes + layout_.bitmap_bytes;
  for (std::size_t done = from; done < to;) {
    const std::uint64_t within = (offset + done) % layout_.block_bytes;
    const std::uint64_t first = within / sector_bytes;
    const std::uint64_t last = (within + (to - done) - 1) / sector_bytes;
    bool present = false;
    const std::uint64_t sectors = bitmap_run(block, first, last - first + 1, present);
    if (sectors == 0) return runs.flush() ? done : runs.short_at() - bytes;
    const std::size_t run =
        std::min<std::uint64_t>((first + sectors) * sector_bytes - within, to - done);
    if (present) {
      if (!runs.add(data_start + within, bytes + done, run)) return runs.short_at() - bytes;
    } else {
      if (!runs.flush()) return runs.short_at() - bytes;
      const std::size_t got = read_parent(parent_.get(), offset + done, bytes + done, run);
      if (got < run) return done + got;
    }
    done += run;
  }
  return to;
}

// An allocated block's bitmap and data in the file, the parent's bytes for the others.
void vhd_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t block = at / layout_.block_bytes;
    const std::uint64_t within = at % layout_.block_bytes;
    const std::uint64_t piece =
        std::min<std::uint64_t>(length - done, layout_.block_bytes - within);
    if (layout_.blocks[block] != unallocated) {
      const std::uint64_t start = std::uint64_t{layout_.blocks[block]} * sector_bytes;
      fd_->will_need(start, layout_.bitmap_bytes);
      fd_->will_need(start + layout_.bitmap_bytes + within, piece);
    } else if (parent_ != nullptr) {
      parent_->will_need(at, piece);
    }
    done += piece;
  }
}

std::size_t vhd_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*fd_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t block = at / layout_.block_bytes;
    const std::size_t end =
        done +
        std::min<std::uint64_t>(length - done, layout_.block_bytes - at % layout_.block_bytes);
    std::size_t good = end;
    if (layout_.blocks[block] != unallocated) {
      good = read_block(offset, bytes, done, end, runs);
    } else if (!runs.flush()) {
      good = runs.short_at() - bytes;
    } else {
      good = done + read_parent(parent_.get(), at, bytes + done, end - done);
    }
    if (good < end) return good;
    done = end;
  }
  if (!runs.flush()) return runs.short_at() - bytes;
  cache_->delivered(length);
  return length;
}

std::uint32_t checksum(const std::uint8_t* bytes, std::size_t length, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i < field || i >= field + 4) sum += bytes[i];
  }
  return ~sum;
}

// The parent's names the locators and the header give, the most exact first.
std::vector<std::string> parent_names(const container_file& file, const std::uint8_t* header) {
  std::vector<std::string> relative, absolute;
  for (int i = 0; i < 8; ++i) {
    const std::uint8_t* entry = header + 576 + 24 * i;
    const std::uint32_t code = get_be32(entry);
    const std::uint32_t length = std::min<std::uint32_t>(get_be32(entry + 8), 4096);
    std::vector<std::uint8_t> data(length);
    if (length == 0 || length > file.bytes ||
        !read_exact(file.fd, get_be64(entry + 16), data.data(), length)) {
      continue;
    }
    const std::string text(data.begin(), data.end());
    if (code == 0x57327275)
      relative.push_back(from_windows_path(utf16_as_utf8(data.data(), length, false, true), false));
    if (code == 0x57326B75)
      absolute.push_back(from_windows_path(utf16_as_utf8(data.data(), length, false, true), true));
    if (code == 0x4D616358 && text.compare(0, 7, "file://") == 0) {
      const std::size_t path = text.find('/', 7);
      if (path != std::string::npos) absolute.push_back(text.substr(path, text.find('\0') - path));
    }
  }
  relative.insert(relative.end(), absolute.begin(), absolute.end());
  relative.push_back(utf16_as_utf8(header + 64, 512, true, true));
  return relative;
}

bool open_parent(const container_file& file, const std::uint8_t* header,
                 std::unique_ptr<disk_image>& parent, std::string& reason) {
  const std::vector<std::string> names = parent_names(file, header);
  for (const std::string& name : names) {
    if (!name.empty() && file.place.holds(name)) {
      return open_related(file, "parent disk", name, parent, reason);
    }
  }
  std::string shown = names.front().empty() ? std::string("(unnamed)") : names.front();
  reason = "parent disk " + printable_text(shown) + ": " + recorded_file_refusal;
  return false;
}

open_status open_dynamic(const container_file& file, const std::uint8_t* footer,
                         std::unique_ptr<disk_image>& image, std::string& reason) {
  std::uint8_t header[1024];
  if (!read_exact(file.fd, get_be64(footer + 16), header, sizeof header) ||
      std::memcmp(header, "cxsparse", 8) != 0) {
    reason = "VHD dynamic header is missing";
    return open_status::failed;
  }
  if (get_be32(header + 24) != vhd_version) {
    reason = "unsupported VHD version";
    return open_status::failed;
  }
  vhd_layout layout;
  layout.disk_bytes = get_be64(footer + 48);
  layout.block_bytes = get_be32(header + 32);
  const std::uint64_t block_sectors = layout.block_bytes / sector_bytes;
  layout.bitmap_bytes = static_cast<std::uint32_t>((block_sectors + 4095) / 4096 * 512);
  if (layout.block_bytes == 0 || layout.block_bytes % sector_bytes != 0 ||
      layout.bitmap_bytes > file.bytes) {
    reason = "VHD block size is not valid";
    return open_status::failed;
  }
  const std::uint64_t needed = (layout.disk_bytes - 1) / layout.block_bytes + 1;
  const std::uint64_t table = get_be64(header + 16);
  if (layout.disk_bytes == 0 || get_be32(header + 28) < needed) {
    reason = "VHD block table is smaller than the disk";
    return open_status::failed;
  }
  if (needed > file.bytes / 4 || table > file.bytes - needed * 4) {
    reason = "VHD block table points past the end of the file";
    return open_status::failed;
  }
  std::vector<std::uint8_t> raw(needed * 4);
  if (!read_exact(file.fd, table, raw.data(), raw.size())) {
    reason = "VHD block table cannot be read";
    return open_status::failed;
  }
  for (std::uint64_t i = 0; i < needed; ++i) layout.blocks.push_back(get_be32(&raw[i * 4]));
  std::unique_ptr<disk_image> parent;
  if (get_be32(footer + 60) == type_differencing && !open_parent(file, header, parent, reason)) {
    return open_status::failed;
  }
  image =
      std::make_unique<vhd_image>(file.fd, std::move(layout), std::move(parent), file.chain.cache);
  return open_status::opened;
}

}  // namespace

open_status open_vhd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  std::uint8_t footer[sector_bytes];
  // A dynamic disk keeps a copy of its footer at the start, which still tells one cut short.
  if (file.bytes < sector_bytes ||
      ((!read_exact(file.fd, file.bytes - sector_bytes, footer, sector_bytes) ||
        std::memcmp(footer, "conectix", 8) != 0) &&
       (!read_exact(file.fd, 0, footer, sector_bytes) ||
        std::memcmp(footer, "conectix", 8) != 0))) {
    return open_status::not_this_kind;
  }
  if (checksum(footer, sector_bytes, 64) != get_be32(footer + 64)) {
    reason = "VHD footer checksum does not match";
    return open_status::failed;
  }
  if (get_be32(footer + 12) != vhd_version) {
    reason = "unsupported VHD version";
    return open_status::failed;
  }
  const std::uint32_t type = get_be32(footer + 60);
  if (type == type_dynamic || type == type_differencing)
    return open_dynamic(file, footer, image, reason);
  if (type != type_fixed) {
    reason = "unsupported VHD disk type " + std::to_string(type);
    return open_status::failed;
  }
  const std::uint64_t disk_bytes = get_be64(footer + 48);
  if (disk_bytes > file.bytes - sector_bytes) {
    reason = "VHD file is shorter than its disk";
    return open_status::failed;
  }
  image = make_raw_window(file.fd, 0, disk_bytes, "vhd");
  return open_status::opened;
}
