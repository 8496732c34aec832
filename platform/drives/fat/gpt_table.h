// The GUID partition table of a disk: the primary header after the protective MBR, or the
// backup at the disk's end when the primary is damaged. Header and entry array are checked by
// their CRC32 before any entry is believed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/disk_image.h"

/// One used slot of the table.
struct gpt_entry {
  int number;             // the slot, counted from 1 in table order
  bool fat_type;          // Microsoft basic data or EFI system
  std::uint64_t start;    // in sectors of the disk
  std::string type_text;  // the type GUID as text, for a message
};

/// Reads the table of a disk of `unit`-byte sectors into `entries` (slot order, used slots
/// only). False when neither header is valid.
bool read_gpt(const disk_image& image, std::uint32_t unit, std::vector<gpt_entry>& entries);
