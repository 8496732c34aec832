#include "platform/drives/fat/fat_directory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/cp437.h"

namespace {

constexpr std::size_t entry_bytes = 32;
constexpr std::uint8_t long_name_attribute = 0x0F;

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;

// Whether any of the eight bytes of `bytes` is below 0x20 or is 0x7F, eight at a time: every
// entry of every directory passes this test.
bool has_control_in(std::uint64_t bytes) {
  const std::uint64_t below_space = (bytes - ones * 0x20) & ~bytes & highs;
  const std::uint64_t del = bytes ^ (ones * 0x7F);
  return (below_space | ((del - ones) & ~del & highs)) != 0;
}

// A control byte in a name is no DOS name: listed, it would reach the terminal (escape
// sequences, line feeds). The first byte 0x05 stands for 0xE5.
bool has_control_byte(const std::uint8_t* entry) {
  std::uint8_t name[16] = {};
  std::memcpy(name, entry, 11);
  if (name[0] == 0x05) name[0] = 0xE5;
  // The five bytes past the name are 'A's, which pass.
  std::memset(name + 11, 'A', 5);
  return has_control_in(get_le64(name)) || has_control_in(get_le64(name + 8));
}

// What each byte of a name counts for: 0x80 for one that keeps the name from being clean
// (index_clean_names): all but the settled bytes, and the separators and drive colon among
// those; 1 for a blank, which is clean where it pads a field. Built once, from the upper-case
// table.
struct name_byte_table {
  std::uint8_t kind[256] = {};
  name_byte_table() {
    for (int c = 0; c < 256; ++c) {
      const bool unclean = c < 0x20 || c == 0x7F || (c >= 'a' && c <= 'z') ||
                           dos_upper(static_cast<unsigned char>(c)) != c;
      kind[c] = unclean ? 0x80 : 0;
    }
    for (const char* at = ".*?\\/:"; *at != '\0'; ++at)
      kind[static_cast<unsigned char>(*at)] = 0x80;
    kind[' '] = 1;
  }
};

struct name_fields {
  int base = 0;
  int extension = 0;
  bool clean = false;
};

// "." and "..", as a directory stores them.
bool is_dot_entry(const std::uint8_t* entry, const name_fields& fields) {
  return fields.extension == 0 && entry[0] == '.' &&
         (fields.base == 1 || (fields.base == 2 && entry[1] == '.'));
}

// The lengths of the base and the extension without their padding blanks, and whether the name
// is clean. Every entry of every directory comes here, so the eleven bytes are counted without
// a branch: the blanks a field holds are its padding when they all follow its other bytes.
name_fields read_fields(const name_byte_table& table, const std::uint8_t* entry) {
  const auto& kind = table.kind;
  const unsigned base_count = kind[entry[0] == 0x05 ? 0xE5 : entry[0]] + kind[entry[1]] +
                              kind[entry[2]] + kind[entry[3]] + kind[entry[4]] + kind[entry[5]] +
                              kind[entry[6]] + kind[entry[7]];
  const unsigned extension_count = kind[entry[8]] + kind[entry[9]] + kind[entry[10]];
  name_fields fields;
  fields.base = 8 - static_cast<int>(base_count & 0x7F);
  fields.extension = 3 - static_cast<int>(extension_count & 0x7F);
  const std::uint64_t base_word = get_le64(entry);
  const std::uint32_t extension_word = get_le32(entry + 8) & 0xFFFFFF;
  const bool padded =
      (fields.base == 8 || base_word >> (8 * fields.base) == (ones * ' ') >> (8 * fields.base)) &&
      extension_word >> (8 * fields.extension) == 0x202020u >> (8 * fields.extension);
  if (!padded) {
    // A blank inside a field: part of the name, which is not clean.
    fields.base = 8;
    while (fields.base > 0 && entry[fields.base - 1] == ' ') --fields.base;
    fields.extension = 3;
    while (fields.extension > 0 && entry[8 + fields.extension - 1] == ' ') --fields.extension;
    return fields;
  }
  fields.clean =
      ((base_count | extension_count) < 0x80 && fields.base > 0) || is_dot_entry(entry, fields);
  return fields;
}

// The low `count` bytes of `word` (0-8).
std::uint64_t low_bytes(std::uint64_t word, int count) {
  return count == 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

// "FOO     COM" -> "FOO.COM", zero-padded to the 13 bytes; a first byte 0x05 stands for 0xE5,
// which marks deleted entries. Built as two words: a name is at most 8 + 1 + 3 bytes.
void entry_name(const std::uint8_t* entry, const name_fields& fields, char name[13]) {
  std::uint64_t first = low_bytes(get_le64(entry), fields.base);
  if (fields.base > 0 && entry[0] == 0x05) first = (first & ~std::uint64_t{0xFF}) | 0xE5;
  std::uint64_t second = 0;
  if (fields.extension > 0) {
    const std::uint64_t dotted = '.' | (low_bytes(get_le32(entry + 8), fields.extension) << 8);
    if (fields.base < 8) first |= dotted << (8 * fields.base);
    if (fields.base > 4) second = dotted >> (64 - 8 * fields.base);
  }
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(name, &first, 8);
    std::memcpy(name + 8, &second, 5);
  } else {
    for (int i = 0; i < 8; ++i) name[i] = static_cast<char>(first >> (8 * i));
    for (int i = 0; i < 5; ++i) name[8 + i] = static_cast<char>(second >> (8 * i));
  }
}

// Appends the entries of raw directory bytes in their physical order, up to the end marker.
// Returns true when the end marker was met. `clean` is cleared by a name that is not clean.
bool add_entries(const std::uint8_t* bytes, std::size_t size, bool fat32, fat_listing& listing,
                 bool& clean) {
  static const name_byte_table table;
  // Long names and deleted entries take slots too: counted first, a listing holds no more
  // than it lists, and is made once.
  std::size_t count = 0;
  for (std::size_t at = 0; at + entry_bytes <= size && bytes[at] != 0; at += entry_bytes) {
    count += bytes[at] != 0xE5 && bytes[at + 11] != long_name_attribute;
  }
  listing.entries.reserve(count);
  for (std::size_t at = 0; at + entry_bytes <= size; at += entry_bytes) {
    const std::uint8_t* entry = bytes + at;
    if (entry[0] == 0x00) return true;
    const std::uint8_t attribute = entry[11];
    if (entry[0] == 0xE5 || attribute == long_name_attribute) continue;
    if (attribute & attribute_volume) continue;
    const name_fields fields = read_fields(table, entry);
    // A clean name holds no control byte.
    if (!fields.clean) {
      if (has_control_byte(entry)) continue;
      clean = false;
    }
    dos_entry& found = listing.entries.emplace_back();
    entry_name(entry, fields, found.name);
    found.attribute = attribute;
    found.time = static_cast<std::uint16_t>(get_le16(entry + 22));
    found.date = static_cast<std::uint16_t>(get_le16(entry + 24));
    found.size = get_le32(entry + 28);
    // The high half of the cluster number is FAT32's; older volumes keep other data there.
    std::uint32_t cluster = get_le16(entry + 26);
    if (fat32) cluster |= get_le16(entry + 20) << 16;
    found.drive_ref = cluster;
  }
  return false;
}

}  // namespace

std::shared_ptr<fat_listing> read_fat_directory(fat_volume& volume, std::uint32_t cluster,
                                                fat_scratch& scratch) {
  const fat_layout& layout = volume.layout();
  // The buffer only grows, to the largest directory read: nothing is cleared for each.
  std::vector<std::uint8_t>& bytes = scratch.bytes;
  const char* damage = nullptr;
  std::size_t wanted = 0;
  std::size_t held = 0;
  if (cluster == 0) {
    wanted = layout.root_entries * entry_bytes;
    if (bytes.size() < wanted) bytes.resize(wanted);
    held = volume.read_bytes(layout.root_offset, bytes.data(), wanted);
  } else {
    std::size_t limit = std::max<std::size_t>(1, max_directory_bytes / layout.cluster_bytes);
    volume.chain(cluster, limit, scratch.chain, &damage);
    wanted = std::min(scratch.chain.size() * layout.cluster_bytes, max_directory_bytes);
    if (bytes.size() < wanted) bytes.resize(wanted);
    held = volume.read_clusters(scratch.chain, bytes.data(), wanted);
  }
  if (held < wanted) damage = "read past the end of the image";
  // A container that was made to inflate far more than it is read stops reading: that is the
  // damage, whatever the read that met it.
  if (damage != nullptr && volume.image_refusal() != nullptr) damage = volume.image_refusal();
  auto listing = std::make_shared<fat_listing>();
  listing->first_cluster = cluster;
  // Damage after the end marker is never met by a search.
  bool clean = true;
  if (!add_entries(bytes.data(), held, layout.fat_bits == 32, *listing, clean)) {
    listing->damage = damage;
  }
  // Names as tools write them: their index is built now, from their bytes, and the searches
  // need no look at them.
  if (clean) index_clean_names(*listing);
  return listing;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> subdirectories(const fat_volume& volume,
                                                                    const fat_listing& listing) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const dos_entry& entry = listing.entries[i];
    if ((entry.attribute & attribute_directory) == 0 || entry.name[0] == '.') continue;
    if (volume.is_cluster(entry.drive_ref)) {
      found.emplace_back(entry.drive_ref, static_cast<std::uint32_t>(i));
    }
  }
  return found;
}

// A directory's later clusters, not asked for, were each read while the reader waited: a
// third of the reads of the bench image's directories. The FAT that tells the chains was
// asked for when the volume was opened.
void will_need_directories(fat_volume& volume, const std::vector<std::uint32_t>& clusters,
                           fat_scratch& scratch) {
  const std::size_t limit =
      std::max<std::size_t>(1, max_directory_bytes / volume.layout().cluster_bytes);
  std::vector<std::uint32_t>& asked = scratch.asked;
  asked.clear();
  for (std::uint32_t first : clusters) {
    if (first == 0) continue;
    volume.chain(first, limit, scratch.chain);
    asked.insert(asked.end(), scratch.chain.begin(), scratch.chain.end());
  }
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  volume.will_need_clusters(asked);
}

// Asked as the parent is read, the reads start at once; a thread of its own that passed the
// hints on started them later than the walk needed them (a cold scan took twice as long).
void hint_subdirectories(fat_volume& volume, const fat_listing& listing, fat_scratch& scratch) {
  std::vector<std::uint32_t> clusters;
  for (const auto& [cluster, index] : subdirectories(volume, listing)) clusters.push_back(cluster);
  will_need_directories(volume, clusters, scratch);
}
