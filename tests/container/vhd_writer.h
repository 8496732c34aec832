// Writing VHD differencing disks for the tests, which qemu-img cannot make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A parent locator: its platform code ("W2ru", "W2ku", "MacX") and its data, already encoded.
struct vhd_locator {
  std::string code;
  std::string data;
};

/// `text` (ASCII) as UTF-16, little- or big-endian.
std::string utf16(const std::string& text, bool big_endian);

/// A differencing VHD whose disk reads as `child` over a parent that reads as `parent`. Only
/// blocks where the two differ are allocated, and their bitmaps mark only the sectors that
/// differ; the other sectors of such a block hold filler that must never be read.
std::string differencing_vhd(const std::string& parent, const std::string& child,
                             std::uint32_t block_bytes, const std::string& parent_name,
                             const std::vector<vhd_locator>& locators);

/// Sets the checksum of the 512-byte VHD footer at `at` to match its contents.
void seal_vhd_footer(std::string& bytes, std::size_t at);
