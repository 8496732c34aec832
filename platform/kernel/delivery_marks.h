// What a search asks of each entry of a listing, worked out once a listing: the extension in
// FCB form, the attribute bits a mask selects by, whether a search may deliver the entry, and
// whether the attribute query of its own name reaches it. A search then tests each entry with
// one masked compare of one word, and the read-ahead workers make the marks of the listings they
// read, off the walk's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/kernel/dos_drive.h"

/// One word an entry: the three extension characters as FCB form makes them (bytes 0-2) and
/// the flags below (byte 3).
struct delivery_marks {
  std::vector<std::uint32_t> marks;
};

using marks_ptr = std::shared_ptr<const delivery_marks>;

// Flags, in byte 3 of a mark. The attribute bits a mask selects by keep their own places.
inline constexpr std::uint32_t mark_deliverable = 0x01;   // is_deliverable without directories
inline constexpr std::uint32_t mark_volume = 0x08;        // a volume label: never delivered
inline constexpr std::uint32_t mark_with_folders = 0x20;  // is_deliverable with directories
inline constexpr std::uint32_t mark_own_query = 0x40;     // the query of its name reaches it

/// The marks of every entry of `listing`; builds the listing's name index if it needs one.
marks_ptr make_delivery_marks(const dos_listing& listing);

/// A test of marks for a pattern whose base takes any name ("*.COM", "*.*") and an attribute
/// mask: an entry passes when (mark & mask) == value.
struct mark_test {
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
};

/// The test for the FCB-form pattern `fcb` and attribute mask `attributes`, or false when the
/// pattern's base does not take any name (such a pattern is matched name by name).
bool make_mark_test(const char fcb[11], unsigned attributes, mark_test& test);
