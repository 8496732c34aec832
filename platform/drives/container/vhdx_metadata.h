// What a VHDX file's region table and metadata region say of its disk: where the block
// allocation table lies, the block and sector sizes, the disk's size, and its parent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"

struct vhdx_layout {
  std::uint64_t bat_offset = 0;
  std::uint32_t bat_bytes = 0;
  std::uint32_t block_bytes = 0;
  std::uint32_t sector_bytes = 0;  // logical
  std::uint64_t disk_bytes = 0;
  bool has_parent = false;
  std::vector<std::string> parent_names;  // the locator's paths, the most exact first
};

/// Reads the region table and the metadata of `file` (its log replayed). Returns why the
/// image cannot be read, or empty.
std::string read_vhdx_layout(const byte_source& file, vhdx_layout& layout);

/// The 16 bytes of a GUID written "2DC27766-F623-4200-9D64-115E9BFD4A08", as VHDX stores it
/// (the first three fields little-endian).
std::vector<std::uint8_t> guid_bytes(const char* text);
