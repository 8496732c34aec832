// Writers of images whose layout makes a careless reader work without end: FAT16 volumes whose
// directories lie far apart, held in compressed containers (a stream-optimised VMDK, a qcow2
// image of compressed clusters) with very large grains and clusters. Everything is written
// from the formats' documented fields; the disks are described sparsely, so that a volume of
// hundreds of megabytes costs only the bytes it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Bytes of a disk at `offset`; the disk reads as zeros everywhere else.
struct disk_piece {
  std::uint64_t offset;
  std::string bytes;
};
using sparse_disk = std::vector<disk_piece>;

/// A FAT16 volume of `total_sectors` 512-byte sectors and `cluster_sectors` a cluster. Its
/// directories D0000, D0001, ... each hold "." and ".." and the pair X.COM and X.EXE, and each
/// takes one cluster, the first at or after the disk offset `directory_offsets[i]`. They stand
/// in the root, or in one directory P when `in_folder`.
sparse_disk fat16_directories(std::uint32_t total_sectors, std::uint8_t cluster_sectors,
                              const std::vector<std::uint64_t>& directory_offsets, bool in_folder);

/// The pieces of `disk` with each offset taken modulo `period`: a disk that repeats itself.
sparse_disk folded(const sparse_disk& disk, std::uint64_t period);

/// A sparse file `path` holding `disk`, `bytes` long.
void write_sparse_file(const std::string& path, const sparse_disk& disk, std::uint64_t bytes);

/// A stream-optimised VMDK extent of `capacity_sectors` whose grains of `grain_sectors` are
/// each zlib-compressed behind their marker; grains that hold nothing are unallocated.
std::string stream_vmdk(const sparse_disk& disk, std::uint64_t capacity_sectors,
                        std::uint64_t grain_sectors);

/// A version 2 qcow2 image of a disk of `disk_bytes` whose clusters of 2^`cluster_bits` bytes
/// that hold anything are each stored compressed (raw deflate); one L2 table maps them.
std::string compressed_qcow2(const sparse_disk& disk, std::uint64_t disk_bytes, int cluster_bits);
