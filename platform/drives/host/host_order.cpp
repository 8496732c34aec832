#include "platform/drives/host/host_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/drives/host/host_aliases.h"
#include "platform/kernel/dos_names.h"

namespace {

bool name_before(const dos_entry& a, const dos_entry& b) {
  const std::uint64_t a_high = name_high_key(a.name);
  const std::uint64_t b_high = name_high_key(b.name);
  return a_high != b_high ? a_high < b_high : name_low_key(a.name) < name_low_key(b.name);
}

// Few enough to be sorted by moving each back to its place.
constexpr std::size_t few_entries = 16;

void sort_few(dos_entry* begin, dos_entry* end) {
  for (dos_entry* at = begin + 1; at < end; ++at) {
    if (!name_before(*at, at[-1])) continue;
    const dos_entry moved = *at;
    dos_entry* to = at;
    for (; to > begin && name_before(moved, to[-1]); --to) *to = to[-1];
    *to = moved;
  }
}

// Byte order of the DOS names from byte `depth` on, the bytes before it being equal; equal
// names in no particular order. The entries are dealt out in place by that byte, then each
// group is sorted by the next: no second copy of the entries, however many, and one pass a
// byte that tells the names apart.
void sort_from_byte(dos_entry* begin, dos_entry* end, std::size_t depth) {
  const auto count = static_cast<std::size_t>(end - begin);
  if (count <= few_entries) {
    sort_few(begin, end);
    return;
  }
  if (depth == sizeof begin->name) return;
  // Counts fit: a listing holds fewer entries than its names have bytes, below 4 GiB.
  std::uint32_t ends[256] = {};
  unsigned lowest = 255;
  unsigned highest = 0;
  for (const dos_entry* at = begin; at < end; ++at) {
    const auto byte = static_cast<unsigned char>(at->name[depth]);
    ++ends[byte];
    lowest = std::min<unsigned>(lowest, byte);
    highest = std::max<unsigned>(highest, byte);
  }
  // A zero: the names end here, and are equal.
  if (lowest == highest) {
    if (lowest != 0) sort_from_byte(begin, end, depth + 1);
    return;
  }
  std::uint32_t next[256];
  std::uint32_t running = 0;
  for (unsigned byte = lowest; byte <= highest; ++byte) {
    next[byte] = running;
    running += ends[byte];
    ends[byte] = running;
  }
  for (unsigned byte = lowest; byte <= highest; ++byte) {
    while (next[byte] < ends[byte]) {
      const auto home = static_cast<unsigned char>(begin[next[byte]].name[depth]);
      if (home == byte) {
        ++next[byte];
      } else {
        std::swap(begin[next[byte]], begin[next[home]++]);
      }
    }
  }
  std::uint32_t start = lowest == 0 ? ends[0] : 0;
  for (unsigned byte = std::max(lowest, 1u); byte <= highest; ++byte) {
    const std::uint32_t size = ends[byte] - start;
    if (size > few_entries) {
      sort_from_byte(begin + start, begin + ends[byte], depth + 1);
    } else if (size > 1) {
      sort_few(begin + start, begin + ends[byte]);
    }
    start = ends[byte];
  }
}

void sort_by_name(std::vector<dos_entry>& entries, std::size_t first) {
  sort_from_byte(entries.data() + first, entries.data() + entries.size(), 0);
}

bool same_name(const dos_entry& a, const dos_entry& b) {
  return std::memcmp(a.name, b.name, sizeof a.name) == 0;
}

// The entries, sorted, that need an alias, in host byte order: those without an 8.3 name
// (first in the sort, as ""), and of those sharing a name all but the first in host byte order,
// which keeps it (each run of equal names is put in host byte order here).
std::vector<std::uint32_t> unsettled_entries(host_listing& listing, std::size_t first,
                                             std::size_t& named_from) {
  auto& entries = listing.entries;
  const char* names = listing.names.data();
  auto host_before = [names](const dos_entry& a, const dos_entry& b) {
    return std::strcmp(names + a.drive_ref, names + b.drive_ref) < 0;
  };
  std::vector<std::uint32_t> wanting;
  named_from = first;
  // Nearly always every entry has a name of its own.
  std::size_t same = first + 1;
  while (same < entries.size() && !same_name(entries[same], entries[same - 1])) ++same;
  if (same >= entries.size() && (first == entries.size() || entries[first].name[0] != '\0')) {
    return wanting;
  }
  for (std::size_t i = first; i < entries.size();) {
    std::size_t end = i + 1;
    while (end < entries.size() && same_name(entries[end], entries[i])) ++end;
    if (end - i > 1) {
      std::sort(entries.begin() + static_cast<long>(i), entries.begin() + static_cast<long>(end),
                host_before);
    }
    const bool unnamed = entries[i].name[0] == '\0';
    if (unnamed) named_from = end;
    for (std::size_t k = unnamed ? i : i + 1; k < end; ++k) {
      wanting.push_back(static_cast<std::uint32_t>(k));
    }
    i = end;
  }
  if (!wanting.empty() && wanting.back() >= named_from) {
    std::sort(wanting.begin(), wanting.end(), [&](std::uint32_t a, std::uint32_t b) {
      return host_before(entries[a], entries[b]);
    });
  }
  return wanting;
}

}  // namespace

void order_host_entries(host_listing& listing, std::size_t first) {
  auto& entries = listing.entries;
  sort_by_name(entries, first);
  std::size_t named_from = first;
  const std::vector<std::uint32_t> wanting = unsettled_entries(listing, first, named_from);
  if (wanting.empty()) return;
  std::vector<host_naming> aliases;
  aliases.reserve(wanting.size());
  for (std::uint32_t i : wanting) aliases.push_back({listing.host_name(i), {}});
  // Those that lost a name still hold it here, beside the one that keeps it.
  auto taken = [&](const char* alias) {
    auto at = std::lower_bound(entries.begin() + static_cast<long>(named_from), entries.end(),
                               alias, [](const dos_entry& entry, const char* wanted) {
                                 return std::strcmp(entry.name, wanted) < 0;
                               });
    return at != entries.end() && std::strcmp(at->name, alias) == 0;
  };
  give_host_aliases(aliases, taken);
  for (std::size_t k = 0; k < wanting.size(); ++k) {
    std::memcpy(entries[wanting[k]].name, aliases[k].dos, sizeof aliases[k].dos);
  }
  sort_by_name(entries, first);
  // The stems that ran out: their files are not seen, their directories only by host name.
  std::size_t unnamed_end = first;
  for (; unnamed_end < entries.size() && entries[unnamed_end].name[0] == '\0'; ++unnamed_end) {
    if ((entries[unnamed_end].attribute & attribute_directory) != 0) {
      listing.unnamed_subdirectories.push_back({entries[unnamed_end].drive_ref, false});
    }
  }
  entries.erase(entries.begin() + static_cast<long>(first),
                entries.begin() + static_cast<long>(unnamed_end));
}
