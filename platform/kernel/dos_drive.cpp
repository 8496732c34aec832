#include "platform/kernel/dos_drive.h"

#include <array>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/dos_types.h"
#include "platform/kernel/dos_names.h"

namespace {

// A name as the index files it: folded, zero-padded to 16 bytes, read as two words. Names that
// fold to one share a key, so the names a case-insensitive lookup may take share one probe
// sequence with the exact name.
struct name_key {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
};

bool operator==(const name_key& a, const name_key& b) {
  return a.first == b.first && a.second == b.second;
}

// Folds `name` into its key; false when it holds more than an entry's name can.
bool make_key(const char* name, name_key& key, bool* changed = nullptr) {
  unsigned char padded[16] = {};
  std::size_t length = 0;
  bool differs = false;
  for (; name[length] != '\0'; ++length) {
    if (length + 1 == sizeof dos_entry::name) return false;
    padded[length] = static_cast<unsigned char>(fold_name(name[length]));
    differs = differs || padded[length] != static_cast<unsigned char>(name[length]);
  }
  std::memcpy(&key.first, padded, 8);
  std::memcpy(&key.second, padded + 8, 8);
  if (changed != nullptr) *changed = differs;
  return true;
}

// The key of a name a drive gave zero-padded and settled: its own bytes.
name_key padded_key(const char (&name)[13]) {
  name_key key;
  std::memcpy(&key.first, name, 8);
  std::uint32_t rest;
  std::memcpy(&rest, name + 8, 4);
  key.second = rest | (static_cast<std::uint64_t>(static_cast<unsigned char>(name[12])) << 32);
  return key;
}

// Cheap, but every byte of either word reaches the low bits the table is indexed by: names of
// one directory often differ in one place only (FILE0001 .. FILE0999).
std::uint32_t key_hash(const name_key& key) {
  std::uint64_t mixed = key.first ^ (key.second * 0x9E3779B97F4A7C15u);
  mixed ^= mixed >> 32;
  mixed *= 0xD6E8FEB86659FD93u;
  mixed ^= mixed >> 29;
  return static_cast<std::uint32_t>(mixed);
}

bool same_folded(const char* a, const char* b) {
  for (; fold_name(*a) == fold_name(*b); ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

// At most two thirds full, so that probe sequences stay short.
std::size_t index_size(std::size_t entries) {
  std::size_t size = 2;
  while (size < entries + entries / 2 + 1) size *= 2;
  return size;
}

void start_index(const dos_listing& listing) {
  listing.by_name.assign(index_size(listing.entries.size()), 0);
  listing.by_name_entries = listing.entries.size();
  listing.last_named = 0;
}

void build_index(const dos_listing& listing) {
  start_index(listing);
  auto& index = listing.by_name;
  // Names folding to one share a probe sequence: an earlier one lies on the way to a free slot.
  bool distinct = true;
  const std::size_t mask = index.size() - 1;
  for (std::uint32_t i = 0; i < listing.entries.size(); ++i) {
    const char* name = listing.entries[i].name;
    name_key key;
    bool changed = false;
    make_key(name, key, &changed);
    std::size_t at = key_hash(key) & mask;
    for (; index[at] != 0; at = (at + 1) & mask) {
      if (distinct && same_folded(listing.entries[index[at] - 1].name, name)) distinct = false;
    }
    index[at] = i + 1;
    distinct = distinct && !changed;
  }
  listing.names_distinct = distinct;
}

void ensure_index(const dos_listing& listing) {
  if (listing.by_name.empty() || listing.by_name_entries != listing.entries.size()) {
    build_index(listing);
  }
}

// -1, 0 or 1 as `entry`'s name sorts before, as or after the name of keys `high` and `low`.
int order_of(const dos_entry& entry, std::uint64_t high, std::uint64_t low) {
  const std::uint64_t entry_high = name_high_key(entry.name);
  if (entry_high != high) return entry_high < high ? -1 : 1;
  const std::uint64_t entry_low = name_low_key(entry.name);
  return entry_low == low ? 0 : (entry_low < low ? -1 : 1);
}

// In an ordered listing: the dots lead it, if any ("!" sorts before "."), then names ascend.
// The search starts where the last lookup by name ended: a scan looks up the twin of the entry
// it was given, a few places on, so most lookups take a few steps from there.
long find_ordered(const dos_listing& listing, const char* name) {
  const auto& entries = listing.entries;
  std::size_t low = 0;
  for (; low < entries.size() && low < 2 && entries[low].name[0] == '.'; ++low) {
    if (name[0] == '.' && std::strcmp(entries[low].name, name) == 0) return static_cast<long>(low);
  }
  char padded[sizeof entries[0].name] = {};
  const std::size_t length = strnlen(name, sizeof padded);
  if (length == sizeof padded) return -1;
  std::memcpy(padded, name, length);
  const std::uint64_t high_key = name_high_key(padded);
  const std::uint64_t low_key = name_low_key(padded);
  std::size_t high = entries.size();
  const std::size_t hint = listing.last_named != 0 ? listing.last_named - 1 : low;
  if (hint >= low && hint < high) {
    const int order = order_of(entries[hint], high_key, low_key);
    if (order == 0) return static_cast<long>(hint);
    // Steps of 1, 2, 4, ... from the hint, until one passes the name.
    std::size_t step = 1;
    if (order < 0) {
      low = hint + 1;
      while (step < high - low && order_of(entries[low + step - 1], high_key, low_key) < 0) {
        low += step;
        step *= 2;
      }
      high = std::min(high, low + step);
    } else {
      high = hint;
      while (step < high - low && order_of(entries[high - step], high_key, low_key) > 0) {
        high -= step;
        step *= 2;
      }
      low = std::max(low, high > step ? high - step : low);
    }
  }
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = order_of(entries[middle], high_key, low_key);
    if (order == 0) return static_cast<long>(middle);
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return -1;
}

}  // namespace

long find_entry(const dos_listing& listing, const char* name, std::uint32_t from) {
  const auto& entries = listing.entries;
  if (entries.empty()) return -1;
  if (listing.names_ordered) {
    const long found = find_ordered(listing, name);
    return found >= static_cast<long>(from) ? found : -1;
  }
  // An open-addressing table of positions + 1 (0: free). Positions go in in ascending order,
  // so along one name's probe sequence its entries come in ascending order too.
  const auto& index = listing.by_name;
  ensure_index(listing);
  name_key key;
  if (!make_key(name, key)) return -1;
  const std::size_t mask = index.size() - 1;
  for (std::size_t at = key_hash(key) & mask; index[at] != 0; at = (at + 1) & mask) {
    std::uint32_t position = index[at] - 1;
    if (position >= from && std::strcmp(entries[position].name, name) == 0) return position;
  }
  return -1;
}

long find_named(const dos_listing& listing, const char* name) {
  const std::uint32_t last = listing.last_named;
  if (last != 0 && last <= listing.entries.size() &&
      std::strcmp(listing.entries[last - 1].name, name) == 0) {
    return last - 1;
  }
  long exact = find_entry(listing, name);
  if (exact >= 0) listing.last_named = static_cast<std::uint32_t>(exact) + 1;
  if (exact >= 0 || listing.entries.empty()) return exact;
  if (listing.names_ordered) {
    // Every name is settled: only the folded form of `name` can equal one folded.
    char folded[sizeof listing.entries[0].name];
    std::size_t length = 0;
    for (; name[length] != '\0' && length + 1 < sizeof folded; ++length) {
      folded[length] = fold_name(name[length]);
    }
    if (name[length] != '\0') return -1;
    folded[length] = '\0';
    return std::strcmp(folded, name) == 0 ? -1 : find_ordered(listing, folded);
  }
  // find_entry has built the index; along the probe sequence positions ascend, so the first
  // match is the first in physical order.
  const auto& index = listing.by_name;
  name_key key;
  if (!make_key(name, key)) return -1;
  const std::size_t mask = index.size() - 1;
  for (std::size_t at = key_hash(key) & mask; index[at] != 0; at = (at + 1) & mask) {
    std::uint32_t position = index[at] - 1;
    if (same_folded(listing.entries[position].name, name)) return position;
  }
  return -1;
}

bool index_clean_names(dos_listing& listing) {
  start_index(listing);
  auto& index = listing.by_name;
  const auto& entries = listing.entries;
  // Settled names fold to themselves: two are one name exactly when their keys are equal.
  bool distinct = true;
  const std::size_t mask = index.size() - 1;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const name_key key = padded_key(entries[i].name);
    std::size_t at = key_hash(key) & mask;
    for (; index[at] != 0; at = (at + 1) & mask) {
      if (distinct && padded_key(entries[index[at] - 1].name) == key) distinct = false;
    }
    index[at] = i + 1;
  }
  listing.names_distinct = distinct;
  listing.names_settled = distinct ? 1 : 0;
  listing.names_clean = distinct;
  return distinct;
}

bool has_distinct_names(const dos_listing& listing) {
  ensure_index(listing);
  return listing.names_distinct;
}

bool work_out_settled_names(const dos_listing& listing) {
  bool settled = listing.names_grouped;
  const auto& entries = listing.entries;
  for (std::size_t i = 0; settled && i < entries.size(); ++i) {
    settled = is_settled_name(entries[i].name) &&
              (i == 0 || std::strcmp(entries[i - 1].name, entries[i].name) != 0);
  }
  listing.names_settled = settled ? 1 : 0;
  return settled;
}

// Only a damaged volume has such names; left in, they let a small image send a descent round
// the same directories endlessly.
bool has_path_name(const dos_entry& entry) {
  return entry.name[0] != '\0' && std::strpbrk(entry.name, path_characters) == nullptr;
}

// The entry a path naming entry `index` reaches: paths reach the kernel folded.
long reached_by_name(const dos_listing& listing, std::size_t index) {
  const bool settled = has_settled_names(listing);
  if (!settled) ensure_index(listing);
  if (settled || listing.names_distinct) {
    listing.last_named = static_cast<std::uint32_t>(index) + 1;  // as find_named would note it
    return static_cast<long>(index);
  }
  const char* name = listing.entries[index].name;
  char folded[sizeof listing.entries[index].name];
  std::size_t length = 0;
  for (; name[length] != '\0'; ++length) folded[length] = fold_name(name[length]);
  folded[length] = '\0';
  return find_named(listing, folded);
}

bool is_nameable(const dos_listing& listing, std::size_t index) {
  if (listing.names_ordered || listing.names_clean) {
    listing.last_named = static_cast<std::uint32_t>(index) + 1;  // as reached_by_name notes it
    return true;
  }
  return has_path_name(listing.entries[index]) &&
         reached_by_name(listing, index) == static_cast<long>(index);
}

// A later entry of a directory's name leads only to that directory: a descent that entered it
// once per such entry would scan it again for each, doubling with every level of a damaged
// tree. A search that leaves directories out delivers it, as DOS does.
bool is_deliverable(const dos_listing& listing, std::size_t index, bool with_directories) {
  // Each name of an ordered or clean listing is a name of its own.
  if (listing.names_ordered || listing.names_clean) {
    if (with_directories) listing.last_named = static_cast<std::uint32_t>(index) + 1;
    return true;
  }
  if (!has_path_name(listing.entries[index])) return false;
  if (!with_directories) return true;
  long reached = reached_by_name(listing, index);
  return reached == static_cast<long>(index) ||
         (listing.entries[reached].attribute & attribute_directory) == 0;
}

listing_ptr unreadable_listing(int error) {
  auto listing = std::make_shared<dos_listing>();
  listing->error = error;
  return listing;
}

listing_ptr open_component(dos_drive& drive, const listing_ptr& parent, const char* name,
                           long* found) {
  long at = -1;
  if (found != nullptr) *found = -1;
  if (std::strcmp(name, ".") == 0) return parent;
  if (std::strcmp(name, "..") == 0) return drive.open_parent(*parent);
  at = find_named(*parent, name);
  if (found != nullptr) *found = at;
  if (at < 0 || (parent->entries[at].attribute & attribute_directory) == 0) {
    return drive.open_unlisted(*parent, name);
  }
  return drive.open_child(*parent, static_cast<std::size_t>(at));
}
