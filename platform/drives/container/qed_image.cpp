#include "platform/drives/container/qed_image.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/source_readers.h"
#include "platform/drives/container/source_run.h"

namespace {

constexpr std::uint64_t feature_backing = 1;
constexpr std::uint64_t known_features = 7;  // backing file, needs check, raw backing
constexpr std::uint64_t zero_cluster = 1;    // a table entry for a cluster of zeros
constexpr std::uint32_t max_backing_name = 1023;

struct qed_layout {
  int cluster_bits = 0;
  int entry_bits = 0;  // log2 of the entries in a table
  std::uint64_t table_bytes = 0;
  std::uint64_t disk_bytes = 0;
  std::vector<std::uint64_t> l1;
};

// The kind of block a QED image keeps in its drive's cache.
enum : int { l2_table_block };

class qed_image final : public cached_disk_image {
 public:
  qed_image(source_ptr file, qed_layout layout, std::unique_ptr<disk_image> backing,
            std::shared_ptr<inflate_cache> cache)
      : cached_disk_image(std::move(cache)),
        file_(std::move(file)),
        layout_(std::move(layout)),
        backing_(std::move(backing)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "qed"; }

 private:
  std::uint64_t cluster_bytes() const { return std::uint64_t{1} << layout_.cluster_bits; }
  bool entry_of(std::uint64_t cluster, std::uint64_t& entry) const;

  source_ptr file_;
  qed_layout layout_;
  std::unique_ptr<disk_image> backing_;
};

// The L2 entry of `cluster` (0 when its L1 entry maps no table); false when the table cannot
// be read or the entry points outside the file.
bool qed_image::entry_of(std::uint64_t cluster, std::uint64_t& entry) const {
  const std::uint64_t table = layout_.l1[cluster >> layout_.entry_bits];
  entry = 0;
  if (table == 0) return true;
  const inflate_cache::block held = cache_->get(
      owner_, l2_table_block, table, layout_.table_bytes, [&](std::vector<std::uint8_t>& bytes) {
        return file_->read(table, bytes.data(), bytes.size()) == bytes.size();
      });
  if (held == nullptr) return false;
  const std::uint64_t index = cluster & ((std::uint64_t{1} << layout_.entry_bits) - 1);
  entry = get_le64(held->data() + index * 8);
  return entry <= zero_cluster || entry % cluster_bytes() == 0;
}

std::size_t qed_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*file_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at & (cluster_bytes() - 1);
    const std::size_t piece = std::min<std::uint64_t>(length - done, cluster_bytes() - within);
    std::uint64_t entry = 0;
    const bool mapped = entry_of(at >> layout_.cluster_bits, entry);
    if (mapped && entry > zero_cluster) {
      if (!runs.add(entry + within, bytes + done, piece)) return runs.short_at() - bytes;
      done += piece;
      continue;
    }
    if (!runs.flush()) return runs.short_at() - bytes;
    if (!mapped) return done;
    if (entry == zero_cluster) {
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

void qed_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*file_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at & (cluster_bytes() - 1);
    const std::uint64_t piece = std::min(length - done, cluster_bytes() - within);
    std::uint64_t entry = 0;
    if (entry_of(at >> layout_.cluster_bits, entry) && entry > zero_cluster) {
      hints.add(entry + within, piece);
    }
    done += piece;
  }
}

int log2_of(std::uint64_t value) {
  int bits = 0;
  while (value > 1) {
    value >>= 1;
    ++bits;
  }
  return bits;
}

std::string read_layout(const byte_source& file, const std::uint8_t* header, qed_layout& layout) {
  const std::uint64_t cluster = get_le32(header + 4);
  const std::uint64_t table_clusters = get_le32(header + 8);
  if (cluster < 4096 || cluster > (64 << 20) || (cluster & (cluster - 1)) != 0) {
    return "QED image: cluster size is not valid";
  }
  if (table_clusters < 1 || table_clusters > 16 || (table_clusters & (table_clusters - 1)) != 0) {
    return "QED image: table size is not valid";
  }
  if (get_le64(header + 16) & ~known_features) return "QED image: unsupported features";
  layout.cluster_bits = log2_of(cluster);
  layout.table_bytes = cluster * table_clusters;
  layout.entry_bits = log2_of(layout.table_bytes / 8);
  layout.disk_bytes = get_le64(header + 48);
  const int span_bits = layout.cluster_bits + layout.entry_bits;  // the bytes one L2 maps
  if (span_bits + layout.entry_bits < 64 &&
      layout.disk_bytes > std::uint64_t{1} << (span_bits + layout.entry_bits)) {
    return "QED image: L1 table is smaller than the disk";
  }
  const std::uint64_t table = get_le64(header + 40);
  if (table > file.size() || file.size() - table < layout.table_bytes) {
    return "QED image: L1 table points past the end of the file";
  }
  std::vector<std::uint8_t> raw(layout.table_bytes);
  if (file.read(table, raw.data(), raw.size()) != raw.size()) {
    return "QED image: L1 table cannot be read";
  }
  for (std::uint64_t i = 0; i < raw.size() / 8; ++i) {
    const std::uint64_t entry = get_le64(&raw[i * 8]);
    if (entry % cluster != 0 || entry > file.size() || file.size() - entry < layout.table_bytes) {
      return "QED image: L2 table points past the end of the file";
    }
    layout.l1.push_back(entry);
  }
  return "";
}

bool open_backing(const container_file& image, const std::uint8_t* header,
                  std::unique_ptr<disk_image>& backing, std::string& reason) {
  const byte_source& file = *image.fd;
  if (!(get_le64(header + 16) & feature_backing)) return true;
  const std::uint32_t at = get_le32(header + 56), length = get_le32(header + 60);
  std::string name(std::min(length, max_backing_name), '\0');
  if (length == 0 || length > max_backing_name || file.read(at, name.data(), length) != length) {
    reason = "QED image: backing file name cannot be read";
    return false;
  }
  return open_first_held(image, {name}, "backing file", backing, reason);
}

}  // namespace

open_status open_qed(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  const source_ptr& source = file.fd;
  std::uint8_t header[64] = {};
  if (source->read(0, header, sizeof header) < 4 || std::memcmp(header, "QED\0", 4) != 0) {
    return open_status::not_this_kind;
  }
  qed_layout layout;
  reason = read_layout(*source, header, layout);
  if (!reason.empty()) return open_status::failed;
  std::unique_ptr<disk_image> backing;
  if (!open_backing(file, header, backing, reason)) return open_status::failed;
  image =
      std::make_unique<qed_image>(source, std::move(layout), std::move(backing), file.chain.cache);
  return open_status::opened;
}
