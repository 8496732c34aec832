#include "platform/drives/container/chd_image.h"

#include <array>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/printable.h"
#include "platform/drives/container/chd_cache.h"
#include "platform/drives/container/chd_codecs.h"
#include "platform/drives/container/chd_map.h"
#include "platform/drives/container/chd_track.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/source_readers.h"
#include "platform/drives/container/source_run.h"

namespace {

constexpr std::size_t header_bytes = 124;
constexpr std::uint32_t max_hunk_bytes = 1 << 20;
// The map is held in memory: this many hunks (96 MiB of map; 16 GiB of disk in the 4 KiB
// hunks chdman makes for a hard disk) is beyond the disks of the machines DOS ran on.
constexpr std::uint64_t max_hunks = std::uint64_t{1} << 22;
// Hunks held decompressed: a FAT read back and forth over the disk must not make the same
// hunks again and again.
constexpr std::size_t cache_bytes = std::size_t{64} << 20;

struct chd_layout {
  std::uint32_t codecs[4] = {};
  std::uint64_t disk_bytes = 0;
  chd_geometry geometry;
  std::vector<chd_hunk> map;
};

class chd_image final : public disk_image {
 public:
  chd_image(source_ptr file, chd_layout layout, std::unique_ptr<disk_image> parent)
      : file_(std::move(file)),
        layout_(std::move(layout)),
        parent_(std::move(parent)),
        cache_(layout_.geometry.hunk_bytes, cache_bytes,
               [this](std::uint64_t key, std::vector<std::uint8_t>& bytes) {
                 return decompressed(layout_.map[key], bytes.data());
               }) {}
  std::uint64_t size() const override { return layout_.disk_bytes; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "chd"; }

 private:
  std::uint32_t hunk_bytes() const { return layout_.geometry.hunk_bytes; }
  const chd_hunk& target(std::uint64_t hunk) const;
  std::size_t read_hunk(std::uint64_t hunk, std::uint32_t within, std::uint8_t* bytes,
                        std::size_t length) const;
  bool decompressed(const chd_hunk& entry, std::uint8_t* bytes) const;

  source_ptr file_;
  chd_layout layout_;
  std::unique_ptr<disk_image> parent_;
  mutable chd_hunk_cache cache_;
};

// The entry a hunk's bytes come from: itself, or the earlier hunk it copies.
const chd_hunk& chd_image::target(std::uint64_t hunk) const {
  // Copies only point back (the map's reader checks it), so the chain ends.
  while (layout_.map[hunk].storage == chd_self) hunk = layout_.map[hunk].offset;
  return layout_.map[hunk];
}

bool chd_image::decompressed(const chd_hunk& entry, std::uint8_t* bytes) const {
  std::vector<std::uint8_t> packed(entry.length);
  if (file_->read(entry.offset, packed.data(), packed.size()) != packed.size()) return false;
  if (entry.storage == chd_plain) {
    std::memcpy(bytes, packed.data(), hunk_bytes());
  } else if (!chd_decompress(layout_.codecs[entry.storage], packed.data(), packed.size(), bytes,
                             hunk_bytes())) {
    return false;
  }
  return chd_crc16(bytes, hunk_bytes()) == entry.crc;
}

std::size_t chd_image::read_hunk(std::uint64_t hunk, std::uint32_t within, std::uint8_t* bytes,
                                 std::size_t length) const {
  const chd_hunk& entry = target(hunk);
  if (entry.storage == chd_zeros || entry.storage == chd_parent) {
    const std::uint64_t at = entry.storage == chd_zeros
                                 ? hunk * hunk_bytes() + within
                                 : entry.offset * layout_.geometry.unit_bytes + within;
    return read_parent(parent_.get(), at, bytes, length);
  }
  const std::uint64_t key = &entry - layout_.map.data();
  if (!cache_.copy(key, within, bytes, length)) return 0;
  return length;
}

std::size_t chd_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  source_run runs(*file_);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t hunk = at / hunk_bytes();
    const auto within = static_cast<std::uint32_t>(at % hunk_bytes());
    const std::size_t piece = std::min<std::uint64_t>(length - done, hunk_bytes() - within);
    const chd_hunk& entry = target(hunk);
    // A plain hunk of an uncompressed image is read in place, neighbours in one read.
    if (entry.storage == chd_plain && !layout_.geometry.compressed) {
      if (!runs.add(entry.offset + within, bytes + done, piece)) return runs.short_at() - bytes;
      done += piece;
      continue;
    }
    if (!runs.flush()) return runs.short_at() - bytes;
    const std::size_t got = read_hunk(hunk, within, bytes + done, piece);
    if (got < piece) return done + got;
    done += piece;
  }
  return runs.flush() ? length : runs.short_at() - bytes;
}

void chd_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, layout_.disk_bytes);
  if (length == 0) return;
  hint_run hints(*file_);
  std::vector<std::uint64_t> keys;
  const std::uint64_t last = (offset + length - 1) / hunk_bytes();
  for (std::uint64_t hunk = offset / hunk_bytes(); hunk <= last; ++hunk) {
    const chd_hunk& entry = target(hunk);
    if (entry.storage >= chd_self) continue;
    hints.add(entry.offset, entry.length);
    if (layout_.geometry.compressed) keys.push_back(&entry - layout_.map.data());
  }
  hints.flush();
  cache_.prefetch(keys);
}

// The tag as text for a message, its bytes made printable.
std::string tag_text(std::uint32_t tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(tag >> shift);
  return printable_text(text);
}

std::string read_header(const byte_source& file, const std::uint8_t* header, chd_layout& layout) {
  const std::uint32_t version = get_be32(header + 12);
  if (version != 5) return "CHD image: version " + std::to_string(version) + " not supported";
  if (get_be32(header + 8) != header_bytes) return "CHD image: header damaged";
  for (int i = 0; i < 4; ++i) {
    layout.codecs[i] = get_be32(header + 16 + 4 * i);
    if (layout.codecs[i] == 0) continue;
    if (!chd_codec_known(layout.codecs[i])) {
      return "CHD image: codec '" + tag_text(layout.codecs[i]) + "' not supported";
    }
    const std::string missing = chd_codec_library_missing(layout.codecs[i]);
    if (!missing.empty())
      return "CHD image: codec '" + tag_text(layout.codecs[i]) + "': " + missing;
  }
  layout.disk_bytes = get_be64(header + 32);
  chd_geometry& geometry = layout.geometry;
  geometry.map_offset = get_be64(header + 40);
  geometry.hunk_bytes = get_be32(header + 56);
  geometry.unit_bytes = get_be32(header + 60);
  geometry.compressed = layout.codecs[0] != 0;
  if (geometry.hunk_bytes == 0 || geometry.hunk_bytes > max_hunk_bytes ||
      geometry.unit_bytes == 0 || geometry.hunk_bytes % geometry.unit_bytes != 0) {
    return "CHD image: hunk size is not valid";
  }
  geometry.hunks = (layout.disk_bytes + geometry.hunk_bytes - 1) / geometry.hunk_bytes;
  if (geometry.hunks > max_hunks) return "CHD image: too many hunks";
  if (geometry.map_offset > file.size()) return "CHD image: map points past the end of the file";
  return read_chd_map(file, geometry, layout.map);
}

// The map's references, checked: copies point back, stored hunks lie in the file, parent
// references need a parent.
std::string check_map(const byte_source& file, const chd_layout& layout, bool has_parent) {
  const std::uint64_t units = layout.geometry.hunk_bytes / layout.geometry.unit_bytes;
  for (std::uint64_t hunk = 0; hunk < layout.map.size(); ++hunk) {
    const chd_hunk& entry = layout.map[hunk];
    if (entry.storage == chd_self && entry.offset >= hunk) return "CHD image: map damaged";
    if (entry.storage == chd_parent && (!has_parent || entry.offset > UINT64_MAX / units)) {
      return "CHD image: map damaged";
    }
    if (entry.storage <= chd_plain &&
        (entry.offset > file.size() || file.size() - entry.offset < entry.length ||
         entry.length > 2 * std::uint64_t{layout.geometry.hunk_bytes} + 1024)) {
      return "CHD image: hunk lies outside the file";
    }
  }
  return "";
}

bool open_parent(const container_file& file, const std::uint8_t* header,
                 std::unique_ptr<disk_image>& parent, std::string& reason) {
  std::array<std::uint8_t, 20> wanted;
  std::memcpy(wanted.data(), header + 104, 20);
  if (std::all_of(wanted.begin(), wanted.end(), [](std::uint8_t b) { return b == 0; })) {
    return true;
  }
  const auto matches = [&wanted](const byte_source& candidate) {
    std::uint8_t other[header_bytes];
    return candidate.read(0, other, sizeof other) == sizeof other &&
           std::memcmp(other, "MComprHD", 8) == 0 && get_be32(other + 12) == 5 &&
           std::memcmp(other + 84, wanted.data(), 20) == 0;
  };
  return open_first_matching(file, matches, "CHD image: parent", parent, reason);
}

}  // namespace

open_status open_chd(const container_file& file, std::unique_ptr<disk_image>& image,
                     std::string& reason) {
  const source_ptr& source = file.fd;
  std::uint8_t header[header_bytes] = {};
  if (source->read(0, header, 16) != 16 || std::memcmp(header, "MComprHD", 8) != 0) {
    return open_status::not_this_kind;
  }
  if (source->read(0, header, sizeof header) != sizeof header) {
    reason = "CHD image: header cut short";
    return open_status::failed;
  }
  chd_layout layout;
  std::unique_ptr<disk_image> parent;
  reason = read_header(*source, header, layout);
  if (reason.empty() && !open_parent(file, header, parent, reason)) {
    return open_status::failed;
  }
  if (reason.empty()) reason = check_map(*source, layout, parent != nullptr);
  if (!reason.empty()) return open_status::failed;
  const std::uint64_t metadata = get_be64(header + 48);
  const bool cd = chd_holds_cd(*source, metadata);
  image = std::make_unique<chd_image>(source, std::move(layout), std::move(parent));
  if (cd) {
    std::unique_ptr<disk_image> frames = std::move(image);
    reason = open_chd_track(*source, metadata, std::move(frames), image);
    if (!reason.empty()) return open_status::failed;
  }
  return open_status::opened;
}
