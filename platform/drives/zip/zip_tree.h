// The tree an archive's central directory describes, as extracting its members in archive
// order onto an empty FAT disk leaves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drives/zip/zip_central.h"
#include "platform/dta.h"

struct zip_node {
  dos_entry entry{};                    // as a search delivers it
  std::uint32_t parent = 0;             // the root is its own parent
  std::uint32_t record = 0;             // the record whose name the node's path was taken from
  std::size_t path_bytes = 0;           // how much of that name is the node's path (0: the root)
  std::vector<std::uint32_t> children;  // in order of first appearance
};

struct zip_tree {
  std::vector<zip_record> records;
  std::vector<zip_node> nodes;  // nodes[0] is the root
};

/// The tree of `records`, which it keeps for the stored names.
zip_tree build_tree(std::vector<zip_record> records);
/// The path of `node` as stored in the archive, without a trailing separator; "" for the root.
std::string stored_path(const zip_tree& tree, std::uint32_t node);
/// True when the path of `node` is stored in UTF-8 (its record has the UTF-8 flag), false when
/// in code page 437.
bool stored_in_utf8(const zip_tree& tree, std::uint32_t node);
