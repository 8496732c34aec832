#include "platform/drives/container/vmdk_image.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/vmdk_descriptor.h"

namespace {

constexpr std::uint64_t sector_bytes = 512;
constexpr std::uint64_t directory_at_end = UINT64_MAX;  // stream-optimized: see the footer
constexpr std::uint32_t flag_compressed = 1u << 16;
constexpr std::uint64_t max_grain_sectors = 1 << 17;  // 64 MiB
constexpr std::uint64_t max_descriptor_bytes = 64 << 10;
constexpr std::size_t marker_bytes = 12;  // a compressed grain's disk sector and data size

struct sparse_layout {
  std::uint64_t file_bytes = 0;
  std::uint64_t disk_bytes = 0;
  std::uint64_t grain_bytes = 0;
  std::uint32_t table_entries = 0;  // grains per grain table
  bool compressed = false;
  std::vector<std::uint32_t> directory;  // each grain table's sector; 0 for none
};

// The kinds of block a sparse extent keeps in its drive's cache.
enum : int { grain_table_block, grain_block };

class sparse_image final : public cached_disk_image {
 public:
  sparse_image(source_ptr fd, sparse_layout layout, std::unique_ptr<disk_image> parent,
               std::shared_ptr<inflate_cache> cache)
      : cached_disk_image(std::move(cache)),
        fd_(std::move(fd)),
        layout_(std::move(layout)),
        parent_(std::move(parent)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "vmdk"; }

 private:
  bool grain_entry(std::uint64_t grain, std::uint32_t& entry) const;
  bool read_compressed(std::uint32_t sector, std::uint64_t grain_start, std::uint64_t within,
                       std::uint8_t* buffer, std::size_t length) const;
  bool inflate_grain(std::uint32_t sector, std::vector<std::uint8_t>& grain) const;

  source_ptr fd_;
  sparse_layout layout_;
  std::unique_ptr<disk_image> parent_;  // a delta disk's; none reads its unallocated as zeros
};

// The grain table entry of `grain`: 0 unallocated, 1 zeroed, else the grain's sector.
bool sparse_image::grain_entry(std::uint64_t grain, std::uint32_t& entry) const {
  const std::uint32_t table = layout_.directory[grain / layout_.table_entries];
  entry = 0;
  if (table == 0) return true;
  const std::size_t table_bytes = std::size_t{layout_.table_entries} * 4;
  const inflate_cache::block held = cache_->get(
      owner_, grain_table_block, table, table_bytes, [&](std::vector<std::uint8_t>& bytes) {
        return read_exact(fd_, table * sector_bytes, bytes.data(), bytes.size());
      });
  if (held == nullptr) return false;
  entry = get_le32(held->data() + grain % layout_.table_entries * 4);
  return true;
}

// Inflates the grain whose marker stands at `sector` into `grain`, sized to what the disk
// needs of it (the last grain may stop where the disk does).
bool sparse_image::inflate_grain(std::uint32_t sector, std::vector<std::uint8_t>& grain) const {
  std::uint8_t marker[marker_bytes];
  if (!read_exact(fd_, sector * sector_bytes, marker, sizeof marker)) return false;
  // Deflate never grows data by more than a little, nor shrinks it more than about 1000 times:
  // sizes beyond either are damage, and must not size the buffers.
  const std::uint32_t stored = get_le32(marker + 8);
  const std::uint64_t data_at = sector * sector_bytes + marker_bytes;
  if (stored > 2 * layout_.grain_bytes + 1024 ||
      grain.size() > std::uint64_t{stored} * 1100 + 1024 || data_at > layout_.file_bytes ||
      layout_.file_bytes - data_at < stored) {
    return false;
  }
  std::vector<std::uint8_t> packed(stored);
  if (!read_exact(fd_, data_at, packed.data(), stored)) return false;
  return inflate_into(packed.data(), stored, grain.data(), grain.size(), false) == grain.size();
}

bool sparse_image::read_compressed(std::uint32_t sector, std::uint64_t grain_start,
                                   std::uint64_t within, std::uint8_t* buffer,
                                   std::size_t length) const {
  const std::uint64_t needed = std::min(layout_.grain_bytes, layout_.disk_bytes - grain_start);
  // A grain table may name one grain for several places: each is one block, whatever the place.
  const inflate_cache::block held =
      cache_->get(owner_, grain_block, (std::uint64_t{sector} << 32) | (needed >> 9), needed,
                  [&](std::vector<std::uint8_t>& bytes) { return inflate_grain(sector, bytes); });
  if (held == nullptr) return false;
  std::memcpy(buffer, held->data() + within, length);
  return true;
}

std::size_t sparse_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*fd_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.grain_bytes;
    const std::size_t piece = std::min<std::uint64_t>(length - done, layout_.grain_bytes - within);
    std::uint32_t entry = 0;
    const bool mapped = grain_entry(at / layout_.grain_bytes, entry);
    if (mapped && entry > 1 && !layout_.compressed) {
      if (!runs.add(entry * sector_bytes + within, bytes + done, piece))
        return runs.short_at() - bytes;
    } else if (!runs.flush()) {
      return runs.short_at() - bytes;
    } else if (!mapped) {
      return done;
    } else if (entry == 0) {
      const std::size_t got = read_parent(parent_.get(), at, bytes + done, piece);
      if (got < piece) return done + got;
    } else if (entry == 1) {
      std::memset(bytes + done, 0, piece);
    } else if (!read_compressed(entry, at - within, within, bytes + done, piece)) {
      return done;
    }
    done += piece;
  }
  if (!runs.flush()) return runs.short_at() - bytes;
  cache_->delivered(length);
  return length;
}

// A compressed grain's size is known only once its marker is read: only stored grains are named.
void sparse_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*fd_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.grain_bytes;
    const std::uint64_t piece =
        std::min<std::uint64_t>(length - done, layout_.grain_bytes - within);
    std::uint32_t entry = 0;
    if (!grain_entry(at / layout_.grain_bytes, entry)) return;
    if (entry > 1 && !layout_.compressed) {
      hints.add(entry * sector_bytes + within, piece);
    } else if (entry == 0 && parent_ != nullptr) {
      parent_->will_need(at, piece);
    }
    done += piece;
  }
}

// The descriptor a sparse extent embeds, or empty.
std::string embedded_descriptor(const container_file& file, const std::uint8_t* header) {
  const std::uint64_t at = get_le64(header + 28), sectors = get_le64(header + 36);
  if (at == 0 || sectors == 0 || at > file.bytes / sector_bytes) return "";
  std::string text(
      std::min<std::uint64_t>(sectors, max_descriptor_bytes / sector_bytes) * sector_bytes, '\0');
  text.resize(read_at(file.fd, at * sector_bytes, text.data(), text.size()));
  return text.c_str();
}

std::string read_sparse_layout(const container_file& file, const std::uint8_t* header,
                               sparse_layout& layout) {
  const std::uint32_t version = get_le32(header + 4);
  if (version < 1 || version > 3) return "unsupported VMDK version " + std::to_string(version);
  layout.file_bytes = file.bytes;
  layout.compressed = (get_le32(header + 8) & flag_compressed) != 0;
  if (layout.compressed && get_le(header + 77, 2) != 1)
    return "VMDK compression method is not supported";
  if (layout.compressed && !library_loads(compression_library::zlib))
    return "VMDK image: " + library_missing(compression_library::zlib);
  const std::uint64_t capacity = get_le64(header + 12), grain_sectors = get_le64(header + 20);
  if (grain_sectors == 0 || grain_sectors > max_grain_sectors)
    return "VMDK grain size is not valid";
  if (capacity > UINT64_MAX / sector_bytes) return "VMDK disk size is not valid";
  layout.disk_bytes = capacity * sector_bytes;
  layout.grain_bytes = grain_sectors * sector_bytes;
  layout.table_entries = get_le32(header + 44);
  if (layout.table_entries == 0 || layout.table_entries > file.bytes / 4) {
    return "VMDK grain table size is not valid";
  }
  const std::uint64_t grains = capacity / grain_sectors + (capacity % grain_sectors != 0);
  const std::uint64_t tables = grains / layout.table_entries + (grains % layout.table_entries != 0);
  const std::uint64_t directory = get_le64(header + 56);
  if (tables > file.bytes / 4 || directory > file.bytes / sector_bytes ||
      directory * sector_bytes > file.bytes - tables * 4) {
    return "VMDK grain directory points past the end of the file";
  }
  std::vector<std::uint8_t> raw(tables * 4);
  if (!read_exact(file.fd, directory * sector_bytes, raw.data(), raw.size())) {
    return "VMDK grain directory cannot be read";
  }
  for (std::uint64_t i = 0; i < tables; ++i) layout.directory.push_back(get_le32(&raw[i * 4]));
  return "";
}

}  // namespace

open_status open_sparse(const container_file& file, std::unique_ptr<disk_image>& image,
                        std::string& reason, std::unique_ptr<disk_image> parent) {
  std::uint8_t header[sector_bytes] = {};
  read_at(file.fd, 0, header, sizeof header);
  // A stream written in one pass puts its directory, and the header that finds it, at the end.
  if (get_le64(header + 56) == directory_at_end &&
      (file.bytes < 1024 || !read_exact(file.fd, file.bytes - 1024, header, sizeof header) ||
       std::memcmp(header, "KDMV", 4) != 0)) {
    reason = "VMDK footer is missing";
    return open_status::failed;
  }
  sparse_layout layout;
  reason = read_sparse_layout(file, header, layout);
  if (!reason.empty()) return open_status::failed;
  const std::string text = embedded_descriptor(file, header);
  if (names_parent(text) && !open_vmdk_parent(file, text, parent, reason)) {
    return open_status::failed;
  }
  image = std::make_unique<sparse_image>(file.fd, std::move(layout), std::move(parent),
                                         file.chain.cache);
  return open_status::opened;
}

open_status open_vmdk(const container_file& file, std::unique_ptr<disk_image>& image,
                      std::string& reason) {
  static constexpr char text_start[] = "# Disk DescriptorFile";
  char start[sizeof text_start - 1] = {};
  read_at(file.fd, 0, start, sizeof start);
  if (std::memcmp(start, "KDMV", 4) == 0) return open_sparse(file, image, reason);
  if (std::memcmp(start, text_start, sizeof start) == 0)
    return open_descriptor(file, image, reason);
  return open_status::not_this_kind;
}
