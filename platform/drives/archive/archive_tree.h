// The tree an archive's records describe, whatever the format: the disk that extracting its
// members in archive order onto an empty FAT disk leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives/archive/archive_record.h"
#include "platform/dta.h"

struct archive_node {
  dos_entry entry{};                    // as a search delivers it
  std::uint32_t parent = 0;             // the root is its own parent
  std::uint32_t record = 0;             // the record whose name the node's path was taken from
  std::size_t path_bytes = 0;           // and where it ends (0: the root)
  std::vector<std::uint32_t> children;  // in order of first appearance
};

struct archive_tree {
  std::vector<archive_record> records;
  std::vector<archive_node> nodes;  // nodes[0] is the root
};

/// The tree of `records`, which it keeps for the stored names and the members' data.
archive_tree build_tree(std::vector<archive_record> records);
/// The path of `node` as stored in the archive, without a trailing separator; "" for the root.
std::string stored_path(const archive_tree& tree, std::uint32_t node);
/// True when the path of `node` is stored in UTF-8, false when in code page 437.
bool stored_in_utf8(const archive_tree& tree, std::uint32_t node);
