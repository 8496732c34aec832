#include "platform/drives/container/qcow2_image.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/source_run.h"
#include "platform/drives/container/zstd_inflate.h"

namespace {

constexpr std::uint64_t offset_mask = 0x00FFFFFFFFFFFE00;  // bits 9-55 of a table entry
constexpr std::uint64_t compressed_flag = std::uint64_t{1} << 62;
constexpr std::uint64_t zero_flag = 1;  // version 3: the cluster reads as zeros
constexpr std::size_t max_backing_name = 1023;

constexpr int subcluster_count = 32;  // of a cluster mapped by an extended L2 entry

struct qcow2_layout {
  std::uint64_t file_bytes = 0;  // no table or cluster lies beyond, so none is sized beyond
  std::uint64_t disk_bytes = 0;
  int cluster_bits = 0;
  bool has_zero_flag = false;
  bool zstd = false;         // compressed clusters are zstd frames, not raw deflate
  bool extended_l2 = false;  // 16-byte L2 entries: the entry, then the subclusters' bitmap
  std::vector<std::uint64_t> l1;
};

// Where a piece of the disk comes from.
enum class source_kind { file, compressed, zeros, backing, unreadable };

struct mapping {
  source_kind kind = source_kind::unreadable;
  std::uint64_t entry = 0;  // the L2 entry
  std::uint64_t span = 0;   // bytes from the piece's start that map alike
};

// The kinds of block a qcow2 image keeps in its drive's cache.
enum : int { l2_table_block, cluster_block };

class qcow2_image final : public cached_disk_image {
 public:
  qcow2_image(source_ptr fd, qcow2_layout layout, std::unique_ptr<disk_image> backing,
              std::shared_ptr<inflate_cache> cache)
      : cached_disk_image(std::move(cache)),
        fd_(std::move(fd)),
        layout_(std::move(layout)),
        backing_(std::move(backing)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "qcow2"; }

 private:
  std::uint64_t cluster_bytes() const { return std::uint64_t{1} << layout_.cluster_bits; }
  bool l2_entry(std::uint64_t cluster, std::uint64_t& entry, std::uint64_t& bitmap) const;
  mapping map(std::uint64_t at) const;
  /// Where the compressed cluster of L2 entry `entry` lies in the file; false when past its end.
  bool compressed_extent(std::uint64_t entry, std::uint64_t& start, std::uint64_t& stored) const;
  bool read_compressed(std::uint64_t entry, std::uint64_t within, std::uint8_t* buffer,
                       std::size_t length) const;

  source_ptr fd_;
  qcow2_layout layout_;
  std::unique_ptr<disk_image> backing_;
};

// The L2 entry mapping `cluster` and, with extended entries, its subclusters' bitmap (both 0
// when its L1 entry maps no table); false when the table cannot be read.
bool qcow2_image::l2_entry(std::uint64_t cluster, std::uint64_t& entry,
                           std::uint64_t& bitmap) const {
  const int entry_bytes = layout_.extended_l2 ? 16 : 8;
  const int entry_bits = layout_.cluster_bits - (layout_.extended_l2 ? 4 : 3);
  const std::uint64_t table = layout_.l1[cluster >> entry_bits] & offset_mask;
  entry = 0;
  bitmap = 0;
  if (table == 0) return true;
  if (table > layout_.file_bytes || layout_.file_bytes - table < cluster_bytes()) return false;
  const inflate_cache::block held = cache_->get(
      owner_, l2_table_block, table, cluster_bytes(), [&](std::vector<std::uint8_t>& bytes) {
        return read_exact(fd_, table, bytes.data(), bytes.size());
      });
  if (held == nullptr) return false;
  const std::uint64_t index = cluster & ((std::uint64_t{1} << entry_bits) - 1);
  entry = get_be64(held->data() + index * entry_bytes);
  if (layout_.extended_l2) bitmap = get_be64(held->data() + index * entry_bytes + 8);
  return true;
}

// How the disk's byte `at` is stored, and how far on from it bytes are stored alike (to the
// end of its cluster, or of its subcluster in a cluster of subclusters).
mapping qcow2_image::map(std::uint64_t at) const {
  mapping found;
  std::uint64_t bitmap = 0;
  const std::uint64_t within = at & (cluster_bytes() - 1);
  found.span = cluster_bytes() - within;
  if (!l2_entry(at >> layout_.cluster_bits, found.entry, bitmap)) return found;
  const std::uint64_t host = found.entry & offset_mask;
  if (found.entry & compressed_flag) {
    found.kind = source_kind::compressed;
  } else if (layout_.extended_l2) {
    const std::uint64_t sub_bytes = cluster_bytes() / subcluster_count;
    const int sub = static_cast<int>(within / sub_bytes);
    found.span = sub_bytes - within % sub_bytes;
    if (bitmap >> sub & 1) {
      found.kind = host != 0 ? source_kind::file : source_kind::unreadable;
    } else {
      found.kind =
          bitmap >> (subcluster_count + sub) & 1 ? source_kind::zeros : source_kind::backing;
    }
  } else if (layout_.has_zero_flag && (found.entry & zero_flag)) {
    found.kind = source_kind::zeros;
  } else {
    found.kind = host != 0 ? source_kind::file : source_kind::backing;
  }
  return found;
}

bool qcow2_image::compressed_extent(std::uint64_t entry, std::uint64_t& start,
                                    std::uint64_t& stored) const {
  const int size_shift = 62 - (layout_.cluster_bits - 8);
  start = entry & ((std::uint64_t{1} << size_shift) - 1);
  const std::uint64_t size_mask = (std::uint64_t{1} << (layout_.cluster_bits - 8)) - 1;
  const std::uint64_t sectors = ((entry >> size_shift) & size_mask) + 1;  // 512-byte sectors
  if (start >= layout_.file_bytes) return false;
  // The last compressed cluster may end in a sector the file does not hold in full.
  stored = std::min(sectors * 512 - (start & 511), layout_.file_bytes - start);
  return true;
}

bool qcow2_image::read_compressed(std::uint64_t entry, std::uint64_t within, std::uint8_t* buffer,
                                  std::size_t length) const {
  std::uint64_t start = 0;
  std::uint64_t stored = 0;
  if (!compressed_extent(entry, start, stored)) return false;
  const inflate_cache::block held = cache_->get(
      owner_, cluster_block, entry, cluster_bytes(), [&](std::vector<std::uint8_t>& bytes) {
        std::vector<std::uint8_t> packed(stored);
        const std::size_t got = read_at(fd_, start, packed.data(), packed.size());
        const std::size_t made =
            layout_.zstd ? zstd_into(packed.data(), got, bytes.data(), bytes.size())
                         : inflate_into(packed.data(), got, bytes.data(), bytes.size(), true);
        return made == bytes.size();
      });
  if (held == nullptr) return false;
  std::memcpy(buffer, held->data() + within, length);
  return true;
}

std::size_t qcow2_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*fd_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at & (cluster_bytes() - 1);
    const mapping found = map(at);
    const std::size_t piece = std::min<std::uint64_t>(length - done, found.span);
    if (found.kind == source_kind::file) {
      const std::uint64_t host = (found.entry & offset_mask) + within;
      if (!runs.add(host, bytes + done, piece)) return runs.short_at() - bytes;
      done += piece;
      continue;
    }
    if (!runs.flush()) return runs.short_at() - bytes;
    if (found.kind == source_kind::unreadable) return done;
    if (found.kind == source_kind::compressed) {
      if (!read_compressed(found.entry, within, bytes + done, piece)) return done;
    } else if (found.kind == source_kind::zeros) {
      std::memset(bytes + done, 0, piece);
    } else {
      const std::size_t got = read_parent(backing_.get(), at, bytes + done, piece);
      if (got < piece) return done + got;
    }
    done += piece;
  }
  if (!runs.flush()) return runs.short_at() - bytes;
  cache_->delivered(length);
  return length;
}

void qcow2_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*fd_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const mapping found = map(at);
    const std::uint64_t piece = std::min(length - done, found.span);
    std::uint64_t start = 0;
    std::uint64_t stored = 0;
    if (found.kind == source_kind::file) {
      hints.add((found.entry & offset_mask) + (at & (cluster_bytes() - 1)), piece);
    } else if (found.kind == source_kind::compressed &&
               compressed_extent(found.entry, start, stored)) {
      // The whole stored cluster, whatever part of it is wanted: it is inflated whole.
      hints.add(start, stored);
    } else if (found.kind == source_kind::backing && backing_ != nullptr) {
      backing_->will_need(at, piece);
    }
    done += piece;
  }
}

// Why a version 3 image's feature bits or compression type keep it from being read, or empty.
std::string feature_refusal(const std::uint8_t* header, std::uint32_t header_length) {
  const std::uint64_t incompatible = get_be64(header + 72);
  // Bit 0 (dirty) only says the reference counts may be stale, which reading never uses.
  if (incompatible & 2) return "qcow2 image is marked corrupt";
  if (incompatible & 4) return "qcow2 image uses an external data file";
  if (incompatible & ~std::uint64_t{0x1F}) return "qcow2 image uses unsupported features";
  // Type 0 is deflate, 1 zstd.
  if ((incompatible & 8) && header_length > 104 && header[104] > 1) {
    return "qcow2 image uses an unknown compression type";
  }
  return "";
}

// Reads the header's layout and the L1 table; the reason when the image cannot be read.
std::string read_layout(const container_file& file, const std::uint8_t* header,
                        qcow2_layout& layout) {
  const std::uint32_t version = get_be32(header + 4);
  if (version != 2 && version != 3) return "unsupported qcow2 version " + std::to_string(version);
  if (get_be32(header + 32) != 0) return "qcow2 image is encrypted";
  if (version == 3) {
    const std::string refusal = feature_refusal(header, get_be32(header + 100));
    if (!refusal.empty()) return refusal;
  }
  const std::uint32_t cluster_bits = get_be32(header + 20);
  if (cluster_bits < 9 || cluster_bits > 21) return "qcow2 cluster size is not valid";
  layout.cluster_bits = static_cast<int>(cluster_bits);
  layout.file_bytes = file.bytes;
  const std::uint64_t incompatible = version == 3 ? get_be64(header + 72) : 0;
  layout.extended_l2 = incompatible & 16;
  layout.zstd = (incompatible & 8) && get_be32(header + 100) > 104 && header[104] == 1;
  // Only the tables say which clusters are compressed: the library must be there for any.
  const compression_library library =
      layout.zstd ? compression_library::zstd : compression_library::zlib;
  if (!library_loads(library)) return "qcow2 image: " + library_missing(library);
  // Extended entries keep each subcluster's zeros in the bitmap instead.
  layout.has_zero_flag = version == 3 && !layout.extended_l2;
  if (layout.extended_l2 && layout.cluster_bits < 14) {
    return "qcow2 cluster size is not valid";
  }
  layout.disk_bytes = get_be64(header + 24);
  // The bytes one L2 table maps.
  const int span_bits = 2 * layout.cluster_bits - (layout.extended_l2 ? 4 : 3);
  const std::uint64_t needed =
      layout.disk_bytes == 0 ? 0 : ((layout.disk_bytes - 1) >> span_bits) + 1;
  const std::uint64_t table = get_be64(header + 40);
  if (get_be32(header + 36) < needed) return "qcow2 L1 table is smaller than the disk";
  if (needed > file.bytes / 8 || table > file.bytes - needed * 8) {
    return "qcow2 L1 table points past the end of the file";
  }
  std::vector<std::uint8_t> raw(needed * 8);
  if (!read_exact(file.fd, table, raw.data(), raw.size())) return "qcow2 L1 table cannot be read";
  for (std::uint64_t i = 0; i < needed; ++i) layout.l1.push_back(get_be64(&raw[i * 8]));
  return "";
}

bool open_backing(const container_file& file, const std::uint8_t* header,
                  std::unique_ptr<disk_image>& backing, std::string& reason) {
  const std::uint64_t at = get_be64(header + 8);
  const std::uint32_t length = get_be32(header + 16);
  if (at == 0 || length == 0) return true;
  std::string name(std::min<std::size_t>(length, max_backing_name), '\0');
  if (length > max_backing_name || !read_exact(file.fd, at, name.data(), length)) {
    reason = "qcow2 backing file name cannot be read";
    return false;
  }
  return open_related(file, "backing file", name, backing, reason);
}

}  // namespace

open_status open_qcow2(const container_file& file, std::unique_ptr<disk_image>& image,
                       std::string& reason) {
  std::uint8_t header[112] = {};
  if (read_at(file.fd, 0, header, sizeof header) < 8 || std::memcmp(header, "QFI\xFB", 4) != 0) {
    return open_status::not_this_kind;
  }
  qcow2_layout layout;
  reason = read_layout(file, header, layout);
  if (!reason.empty()) return open_status::failed;
  std::unique_ptr<disk_image> backing;
  if (!open_backing(file, header, backing, reason)) return open_status::failed;
  image = std::make_unique<qcow2_image>(file.fd, std::move(layout), std::move(backing),
                                        file.chain.cache);
  return open_status::opened;
}
