// The data track of a CD image as a run of 2048-byte logical sectors, whichever way the image
// stores them: plain 2048-byte sectors, or raw 2352-byte sectors with their sync, header and
// error codes around the user data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/base/disk_image.h"

inline constexpr std::uint32_t cd_sector_bytes = 2048;
inline constexpr std::uint32_t raw_sector_bytes = 2352;
inline constexpr std::uint32_t mode1_data_offset = 16;  // after sync and header
inline constexpr std::uint32_t mode2_data_offset = 24;  // after sync, header and XA subheader

/// Where the logical sectors lie in the file.
struct cd_track_layout {
  std::uint64_t start_bytes = 0;  // the track's first sector in the file
  std::uint32_t sector_bytes = cd_sector_bytes;
  std::uint32_t data_offset = 0;  // user data within each stored sector
};

class cd_source {
 public:
  cd_source(std::unique_ptr<disk_image> file, const cd_track_layout& layout);

  /// How many whole sectors of the track the file holds.
  std::uint64_t sector_count() const { return sector_count_; }
  /// Reads up to `count` sectors from `sector` into `out` (count * 2048 bytes); returns how
  /// many were read whole. Never reads outside the file.
  std::size_t read(std::uint64_t sector, std::size_t count, std::uint8_t* out) const;

 private:
  std::unique_ptr<disk_image> file_;
  cd_track_layout layout_;
  std::uint64_t sector_count_ = 0;
};

/// The layout of a raw track whose first sector is at `start_bytes` of `file`, each stored in
/// `sector_bytes` (2352, or more with subchannel data after), its mode told by the header of
/// the track's sector 16 (where the volume descriptors start). False when that sector holds
/// no sync pattern and Mode 1 or 2 header.
bool raw_track_layout(const byte_source& file, std::uint64_t start_bytes,
                      std::uint32_t sector_bytes, cd_track_layout& layout);

/// The `size` bytes of the logical sectors from `first` on, as one run of bytes.
source_ptr make_sector_source(std::shared_ptr<const cd_source> source, std::uint64_t first,
                              std::uint64_t size);

/// True when the 16 bytes at `raw` open a raw sector: the sync pattern 00 FF*10 00, then the
/// header. `data_offset` is set from the mode byte: 16 for Mode 1, 24 for Mode 2.
bool raw_sector_mode(const std::uint8_t* raw, std::uint32_t& data_offset);
