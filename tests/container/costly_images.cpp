#include "tests/container/costly_images.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "tests/container/image_tools.h"

namespace {

constexpr std::uint32_t sector_bytes = 512;
constexpr std::uint32_t root_entries = 512;
constexpr std::uint16_t stamp_date = (14 << 9) | (5 << 5) | 6;  // 1994-05-06
constexpr std::uint16_t stamp_time = (13 << 11) | (23 << 5) | 20;

// One 32-byte directory entry.
std::string entry(const std::string& name11, std::uint8_t attribute, std::uint32_t cluster) {
  std::string bytes(32, '\0');
  bytes.replace(0, 11, name11);
  bytes[11] = static_cast<char>(attribute);
  put_le(bytes, 22, 2, stamp_time);
  put_le(bytes, 24, 2, stamp_date);
  put_le(bytes, 26, 2, cluster);
  return bytes;
}

std::string padded_name(const std::string& base) {
  return base + std::string(11 - base.size(), ' ');
}

std::string boot_sector(std::uint32_t total_sectors, std::uint8_t cluster_sectors,
                        std::uint32_t fat_sectors) {
  std::string boot(sector_bytes, '\0');
  boot.replace(0, 11, "\xEB\x3C\x90MSWIN4.1");
  put_le(boot, 11, 2, sector_bytes);
  boot[13] = static_cast<char>(cluster_sectors);
  put_le(boot, 14, 2, 1);  // reserved sectors: the boot sector
  boot[16] = 1;            // one FAT
  put_le(boot, 17, 2, root_entries);
  boot[21] = static_cast<char>(0xF8);
  put_le(boot, 22, 2, fat_sectors);
  put_le(boot, 24, 2, 32);
  put_le(boot, 26, 2, 64);
  put_le(boot, 32, 4, total_sectors);
  boot[38] = 0x29;
  boot.replace(43, 19, "NO NAME    FAT16   ");
  boot[510] = 0x55;
  boot[511] = static_cast<char>(0xAA);
  return boot;
}

std::string deflated(const std::string& bytes, bool raw) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, raw ? -15 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// The bytes [start, start + length) of `disk`.
std::string span_of(const sparse_disk& disk, std::uint64_t start, std::uint64_t length) {
  std::string bytes(length, '\0');
  for (const disk_piece& piece : disk) {
    const std::uint64_t end = piece.offset + piece.bytes.size();
    if (end <= start || piece.offset >= start + length) continue;
    const std::uint64_t from = std::max(piece.offset, start);
    const std::uint64_t to = std::min(end, start + length);
    bytes.replace(from - start, to - from, piece.bytes, from - piece.offset, to - from);
  }
  return bytes;
}

// The indexes of the blocks of `block_bytes` that some piece of `disk` touches.
std::vector<std::uint64_t> used_blocks(const sparse_disk& disk, std::uint64_t block_bytes) {
  std::vector<std::uint64_t> blocks;
  for (const disk_piece& piece : disk) {
    if (piece.bytes.empty()) continue;
    for (std::uint64_t b = piece.offset / block_bytes;
         b <= (piece.offset + piece.bytes.size() - 1) / block_bytes; ++b) {
      blocks.push_back(b);
    }
  }
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  return blocks;
}

}  // namespace

sparse_disk fat16_directories(std::uint32_t total_sectors, std::uint8_t cluster_sectors,
                              const std::vector<std::uint64_t>& directory_offsets, bool in_folder) {
  const std::uint32_t root_sectors = root_entries * 32 / sector_bytes;
  std::uint32_t fat_sectors = 1;
  for (int round = 0; round < 4; ++round) {
    const std::uint32_t clusters =
        (total_sectors - 1 - fat_sectors - root_sectors) / cluster_sectors;
    fat_sectors = ((clusters + 2) * 2 + sector_bytes - 1) / sector_bytes;
  }
  const std::uint64_t data_offset = std::uint64_t{1 + fat_sectors + root_sectors} * sector_bytes;
  const std::uint64_t cluster_bytes = std::uint64_t{cluster_sectors} * sector_bytes;
  std::string fat(std::size_t{fat_sectors} * sector_bytes, '\0');
  put_le(fat, 0, 2, 0xFFF8);
  put_le(fat, 2, 2, 0xFFFF);
  sparse_disk disk = {{0, boot_sector(total_sectors, cluster_sectors, fat_sectors)}};
  // The folder P, when there is one, takes the first clusters, one chain end to end.
  const std::size_t folder_bytes = (directory_offsets.size() + 2) * 32;
  const std::uint32_t folder_clusters =
      in_folder ? static_cast<std::uint32_t>((folder_bytes + cluster_bytes - 1) / cluster_bytes)
                : 0;
  for (std::uint32_t i = 0; i < folder_clusters; ++i)
    put_le(fat, (2 + i) * 2, 2, i + 1 < folder_clusters ? 3 + i : 0xFFFF);
  const std::uint32_t parent = in_folder ? 2 : 0;
  std::string listing =
      in_folder ? entry(".          ", 0x10, 2) + entry("..         ", 0x10, 0) : "";
  for (std::size_t i = 0; i < directory_offsets.size(); ++i) {
    const std::uint64_t at = std::max(directory_offsets[i], data_offset);
    const auto cluster =
        static_cast<std::uint32_t>(2 + (at - data_offset + cluster_bytes - 1) / cluster_bytes);
    put_le(fat, std::size_t{cluster} * 2, 2, 0xFFFF);
    char name[24];
    std::snprintf(name, sizeof name, "D%04zu", i);
    listing += entry(padded_name(name), 0x10, cluster);
    disk.push_back({data_offset + (cluster - 2) * cluster_bytes,
                    entry(".          ", 0x10, cluster) + entry("..         ", 0x10, parent) +
                        entry("X       COM", 0x20, 0) + entry("X       EXE", 0x20, 0)});
  }
  disk.push_back({sector_bytes, fat});
  if (in_folder) {
    disk.push_back({data_offset - root_sectors * sector_bytes, entry("P          ", 0x10, 2)});
    disk.push_back({data_offset, listing});
  } else {
    disk.push_back({data_offset - root_sectors * sector_bytes, listing});
  }
  return disk;
}

sparse_disk folded(const sparse_disk& disk, std::uint64_t period) {
  std::map<std::uint64_t, std::string> by_offset;
  for (const disk_piece& piece : disk) by_offset[piece.offset % period] = piece.bytes;
  sparse_disk result;
  for (const auto& [offset, bytes] : by_offset) result.push_back({offset, bytes});
  return result;
}

void write_sparse_file(const std::string& path, const sparse_disk& disk, std::uint64_t bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0)
    throw std::runtime_error("cannot write " + path);
  for (const disk_piece& piece : disk) {
    if (pwrite(fd, piece.bytes.data(), piece.bytes.size(), static_cast<off_t>(piece.offset)) !=
        static_cast<ssize_t>(piece.bytes.size()))
      throw std::runtime_error("cannot write " + path);
  }
  close(fd);
}

std::string stream_vmdk(const sparse_disk& disk, std::uint64_t capacity_sectors,
                        std::uint64_t grain_sectors) {
  const std::uint64_t grain_bytes = grain_sectors * sector_bytes;
  const std::uint64_t grains = (capacity_sectors + grain_sectors - 1) / grain_sectors;
  constexpr std::uint32_t table_entries = 512;
  const std::uint64_t tables = (grains + table_entries - 1) / table_entries;
  // Header, directory, tables, then the grains behind their markers.
  const std::uint64_t directory_sector = 1;
  const std::uint64_t tables_sector = directory_sector + (tables * 4 + 511) / 512;
  std::string image((tables_sector + tables * 4) * sector_bytes, '\0');
  image.replace(0, 4, "KDMV");
  put_le(image, 4, 4, 3);
  put_le(image, 8, 4, (1u << 16) | (1u << 17) | 1u);  // compressed grains, markers, newline test
  put_le(image, 12, 8, capacity_sectors);
  put_le(image, 20, 8, grain_sectors);
  put_le(image, 44, 4, table_entries);
  put_le(image, 56, 8, directory_sector);
  image.replace(73, 4, "\n \r\n");
  put_le(image, 77, 2, 1);  // deflate
  for (std::uint64_t t = 0; t < tables; ++t)
    put_le(image, directory_sector * sector_bytes + t * 4, 4, tables_sector + t * 4);
  for (std::uint64_t grain : used_blocks(disk, grain_bytes)) {
    const std::uint64_t start = grain * grain_bytes;
    const std::uint64_t length = std::min(grain_bytes, capacity_sectors * sector_bytes - start);
    const std::string packed = deflated(span_of(disk, start, length), false);
    const std::uint64_t marker_sector = image.size() / sector_bytes;
    std::string marker(12, '\0');
    put_le(marker, 0, 8, start / sector_bytes);
    put_le(marker, 8, 4, packed.size());
    image += marker + packed;
    image.resize((image.size() + sector_bytes - 1) / sector_bytes * sector_bytes, '\0');
    put_le(image, tables_sector * sector_bytes + grain * 4, 4, marker_sector);
  }
  return image;
}

std::string compressed_qcow2(const sparse_disk& disk, std::uint64_t disk_bytes, int cluster_bits) {
  const std::uint64_t cluster_bytes = std::uint64_t{1} << cluster_bits;
  // Header in the first sector, the one-entry L1 table in the second, the L2 table from the
  // third, a whole cluster long, then the compressed clusters.
  constexpr std::uint64_t l1_at = 512, l2_at = 1024;
  std::string image(l2_at + cluster_bytes, '\0');
  image.replace(0, 4, "QFI\xFB");
  put_be(image, 4, 4, 2);
  put_be(image, 20, 4, static_cast<std::uint64_t>(cluster_bits));
  put_be(image, 24, 8, disk_bytes);
  put_be(image, 36, 4, 1);
  put_be(image, 40, 8, l1_at);
  put_be(image, l1_at, 8, l2_at);
  const int size_shift = 62 - (cluster_bits - 8);
  for (std::uint64_t cluster : used_blocks(disk, cluster_bytes)) {
    const std::uint64_t start = cluster * cluster_bytes;
    const std::string packed =
        deflated(span_of(disk, start, std::min(cluster_bytes, disk_bytes - start)) +
                     std::string(cluster_bytes - std::min(cluster_bytes, disk_bytes - start), '\0'),
                 true);
    const std::uint64_t host = image.size();
    const std::uint64_t extra_sectors = ((host % 512) + packed.size() + 511) / 512 - 1;
    image += packed;
    put_be(image, l2_at + cluster * 8, 8,
           (std::uint64_t{1} << 62) | (extra_sectors << size_shift) | host);
  }
  return image;
}
