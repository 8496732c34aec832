#include "platform/kernel/dos_drive.h"

#include <cstring>

namespace {

std::uint32_t name_hash(const char* name) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
  return hash;
}

// At most two thirds full, so that probe sequences stay short.
std::size_t index_size(std::size_t entries) {
  std::size_t size = 2;
  while (size < entries + entries / 2 + 1) size *= 2;
  return size;
}

}  // namespace

long find_entry(const dos_listing& listing, const char* name, std::uint32_t from) {
  const auto& entries = listing.entries;
  if (entries.empty()) return -1;
  // An open-addressing table of positions + 1 (0: free). Positions go in in ascending order,
  // so along one name's probe sequence its entries come in ascending order too.
  auto& index = listing.by_name;
  const std::size_t mask = index_size(entries.size()) - 1;
  if (index.size() != mask + 1) {
    index.assign(mask + 1, 0);
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
      std::size_t at = name_hash(entries[i].name) & mask;
      while (index[at] != 0) at = (at + 1) & mask;
      index[at] = i + 1;
    }
  }
  for (std::size_t at = name_hash(name) & mask; index[at] != 0; at = (at + 1) & mask) {
    std::uint32_t position = index[at] - 1;
    if (position >= from && std::strcmp(entries[position].name, name) == 0) return position;
  }
  return -1;
}

// Only a damaged volume has such names; left in, they let a small image send a descent round
// the same directories endlessly.
bool is_nameable(const dos_listing& listing, std::size_t index) {
  const char* name = listing.entries[index].name;
  if (name[0] == '\0' || std::strpbrk(name, "\\/:*?") != nullptr) return false;
  return find_entry(listing, name) == static_cast<long>(index);
}

listing_ptr unreadable_listing(int error) {
  auto listing = std::make_shared<dos_listing>();
  listing->error = error;
  return listing;
}
