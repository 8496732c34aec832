// Making disk images for the container tests with the real tools (mkfs.fat, mtools, sfdisk,
// qemu-img, qemu-io), and reading them back through the container layer. The temporary
// folders, tool runs, file bytes and little-endian fields are the shared ones of
// tests/fat_tools.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/container/container_open.h"
#include "tests/fat_tools.h"

/// Whether `program` can be found on PATH.
bool have_tool(const std::string& program);

/// `count` bytes no two runs of which look alike, from `seed`.
std::string noise(std::size_t count, std::uint32_t seed);

/// A 1440 KiB FAT12 floppy holding files of noise; returns its path. Noise, unlike the
/// zeros of fat_image::add_file, shows a read of the wrong sector.
std::string make_floppy(const temp_dir& place, const std::string& name);
/// A 40 MiB disk with an MBR partition table and one FAT16 partition at sector 2048, holding
/// files of noise with a run of zeros between them; returns its path.
std::string make_hard_disk(const temp_dir& place, const std::string& name);

/// Converts the raw image `raw` with qemu-img convert and `options` (such as {"-O", "vpc"}) to
/// `name` in `place`; returns its path.
std::string convert_image(const temp_dir& place, const std::string& raw,
                          const std::vector<std::string>& options, const std::string& name);

/// Big-endian fields of an image held in memory, as qcow2 and VHD store them.
std::uint64_t get_be(const std::string& bytes, std::size_t at, int size);
void put_be(std::string& bytes, std::size_t at, int size, std::uint64_t value);

/// Opens `path` with open_disk_image; null, with a test failure, unless it opened.
std::unique_ptr<disk_image> open_image(const std::string& path);
/// The reason open_disk_image gives, or "opened" / "raw".
std::string open_reason(const std::string& path);

/// Checks that `image` reads `expected` byte for byte: in large chunks over the whole disk,
/// and at odd offsets and lengths; past expected's end the disk must read as zeros.
void expect_reads(const disk_image& image, const std::string& expected);
/// Reads the whole of `image` in chunks; returns the bytes up to the first short read.
std::string read_until_short(const disk_image& image);
