#include "platform/drives/container/parallels_image.h"

#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/source_run.h"

namespace {

constexpr std::size_t header_bytes = 64;
constexpr std::uint64_t sector = 512;
// A cluster of more than this many sectors (256 MiB) is no real image's.
constexpr std::uint32_t max_cluster_sectors = 1 << 19;

struct parallels_layout {
  std::uint64_t cluster_bytes = 0;
  std::uint64_t unit = 0;  // the bytes one step of a table entry counts
  std::uint64_t disk_bytes = 0;
  std::vector<std::uint32_t> table;
};

class parallels_image final : public disk_image {
 public:
  parallels_image(source_ptr file, parallels_layout layout)
      : file_(std::move(file)), layout_(std::move(layout)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "parallels"; }

 private:
  source_ptr file_;
  parallels_layout layout_;
};

std::size_t parallels_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*file_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.cluster_bytes;
    const std::size_t piece =
        std::min<std::uint64_t>(length - done, layout_.cluster_bytes - within);
    const std::uint32_t entry = layout_.table[at / layout_.cluster_bytes];
    if (entry != 0) {
      if (!runs.add(entry * layout_.unit + within, bytes + done, piece)) {
        return runs.short_at() - bytes;
      }
    } else {
      if (!runs.flush()) return runs.short_at() - bytes;
      std::memset(bytes + done, 0, piece);
    }
    done += piece;
  }
  return runs.flush() ? length : runs.short_at() - bytes;
}

void parallels_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*file_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.cluster_bytes;
    const std::uint64_t piece = std::min(length - done, layout_.cluster_bytes - within);
    const std::uint32_t entry = layout_.table[at / layout_.cluster_bytes];
    if (entry != 0) hints.add(entry * layout_.unit + within, piece);
    done += piece;
  }
}

std::string read_layout(const byte_source& file, const std::uint8_t* header, bool extended,
                        parallels_layout& layout) {
  if (get_le32(header + 16) != 2) return "Parallels image: unsupported version";
  const std::uint32_t cluster_sectors = get_le32(header + 28);
  if (cluster_sectors == 0 || cluster_sectors > max_cluster_sectors) {
    return "Parallels image: cluster size is not valid";
  }
  layout.cluster_bytes = cluster_sectors * sector;
  layout.unit = extended ? layout.cluster_bytes : sector;
  // The old form keeps garbage in the high half of the sector count.
  const std::uint64_t sectors = extended ? get_le64(header + 36) : get_le32(header + 36);
  if (sectors > UINT64_MAX / sector) return "Parallels image: disk size is not valid";
  layout.disk_bytes = sectors * sector;
  const std::uint64_t entries = get_le32(header + 32);
  const std::uint64_t needed =
      (layout.disk_bytes + layout.cluster_bytes - 1) / layout.cluster_bytes;
  if (entries < needed) return "Parallels image: table is smaller than the disk";
  if (needed > (file.size() - header_bytes) / 4) {
    return "Parallels image: table points past the end of the file";
  }
  std::vector<std::uint8_t> raw(needed * 4);
  if (file.read(header_bytes, raw.data(), raw.size()) != raw.size()) {
    return "Parallels image: table cannot be read";
  }
  for (std::uint64_t i = 0; i < needed; ++i) {
    const std::uint32_t entry = get_le32(&raw[i * 4]);
    if (entry != 0 && (entry * layout.unit > file.size() ||
                       file.size() - entry * layout.unit < layout.cluster_bytes)) {
      return "Parallels image: cluster lies outside the file";
    }
    layout.table.push_back(entry);
  }
  return "";
}

}  // namespace

open_status open_parallels(const container_file& file, std::unique_ptr<disk_image>& image,
                           std::string& reason) {
  const source_ptr& source = file.fd;
  std::uint8_t header[header_bytes] = {};
  if (source->read(0, header, sizeof header) != sizeof header) {
    return open_status::not_this_kind;
  }
  const bool old_form = std::memcmp(header, "WithoutFreeSpace", 16) == 0;
  const bool extended = std::memcmp(header, "WithouFreSpacExt", 16) == 0;
  if (!old_form && !extended) return open_status::not_this_kind;
  parallels_layout layout;
  reason = read_layout(*source, header, extended, layout);
  if (!reason.empty()) return open_status::failed;
  image = std::make_unique<parallels_image>(source, std::move(layout));
  return open_status::opened;
}
