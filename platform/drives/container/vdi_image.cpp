#include "platform/drives/container/vdi_image.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/container/container_io.h"

namespace {

constexpr std::uint32_t vdi_signature = 0xBEDA107F;
constexpr std::uint32_t type_dynamic = 1, type_fixed = 2, type_undo = 3, type_differencing = 4;
constexpr std::uint32_t block_free = 0xFFFFFFFF, block_zero = 0xFFFFFFFE;
constexpr std::uint64_t zeros_block = UINT64_MAX;

struct vdi_layout {
  std::uint64_t disk_bytes = 0;
  std::uint32_t block_bytes = 0;
  std::vector<std::uint64_t> blocks;  // each block's data in the file, or zeros_block
};

class vdi_image final : public disk_image {
 public:
  vdi_image(source_ptr fd, vdi_layout layout) : fd_(std::move(fd)), layout_(std::move(layout)) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "vdi"; }

 private:
  source_ptr fd_;
  vdi_layout layout_;
};

std::size_t vdi_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*fd_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.block_bytes;
    const std::size_t piece = std::min<std::uint64_t>(length - done, layout_.block_bytes - within);
    const std::uint64_t data = layout_.blocks[at / layout_.block_bytes];
    if (data == zeros_block) {
      std::memset(bytes + done, 0, piece);
    } else if (!runs.add(data + within, bytes + done, piece)) {
      return runs.short_at() - bytes;
    }
    done += piece;
  }
  return runs.flush() ? length : runs.short_at() - bytes;
}

void vdi_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  hint_run hints(*fd_);
  for (std::uint64_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % layout_.block_bytes;
    const std::uint64_t piece =
        std::min<std::uint64_t>(length - done, layout_.block_bytes - within);
    const std::uint64_t data = layout_.blocks[at / layout_.block_bytes];
    if (data != zeros_block) hints.add(data + within, piece);
    done += piece;
  }
}

// Reads the block map into `layout`; the reason when the image cannot be read.
std::string read_block_map(const container_file& file, const std::uint8_t* header,
                           vdi_layout& layout) {
  const std::uint64_t map_at = get_le32(header + 0x154);
  const std::uint64_t data_at = get_le32(header + 0x158);
  const std::uint64_t extra_bytes = get_le32(header + 0x17C);
  const std::uint64_t count = get_le32(header + 0x180);
  layout.disk_bytes = get_le64(header + 0x170);
  layout.block_bytes = get_le32(header + 0x178);
  if (layout.block_bytes == 0) return "VDI block size is not valid";
  const std::uint64_t needed = layout.disk_bytes / layout.block_bytes +
                               (layout.disk_bytes % layout.block_bytes != 0 ? 1 : 0);
  if (count < needed) {
    return "VDI block map is smaller than the disk";
  }
  if (count > file.bytes / 4 || map_at > file.bytes - count * 4) {
    return "VDI block map points past the end of the file";
  }
  std::vector<std::uint8_t> raw(count * 4);
  if (!read_exact(file.fd, map_at, raw.data(), raw.size())) return "VDI block map cannot be read";
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint32_t index = get_le32(&raw[i * 4]);
    if (index == block_free || index == block_zero) {
      layout.blocks.push_back(zeros_block);
      continue;
    }
    const std::uint64_t data = data_at + index * (layout.block_bytes + extra_bytes) + extra_bytes;
    if (data > file.bytes || file.bytes - data < layout.block_bytes) {
      return "VDI block map points past the end of the file";
    }
    layout.blocks.push_back(data);
  }
  return "";
}

}  // namespace

open_status open_vdi(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  std::uint8_t header[0x190] = {};
  if (read_at(file.fd, 0, header, sizeof header) < 0x48 ||
      get_le32(header + 0x40) != vdi_signature) {
    return open_status::not_this_kind;
  }
  if (get_le32(header + 0x44) >> 16 != 1) {
    reason = "unsupported VDI version";
    return open_status::failed;
  }
  const std::uint32_t type = get_le32(header + 0x4C);
  if (type == type_undo || type == type_differencing) {
    reason = "VDI differencing images are not supported";
    return open_status::failed;
  }
  if (type != type_dynamic && type != type_fixed) {
    reason = "unsupported VDI image type " + std::to_string(type);
    return open_status::failed;
  }
  vdi_layout layout;
  reason = read_block_map(file, header, layout);
  if (!reason.empty()) return open_status::failed;
  image = std::make_unique<vdi_image>(file.fd, std::move(layout));
  return open_status::opened;
}
