#include "platform/kernel/delivery_marks.h"

#include <bit>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/dos_types.h"
#include "platform/kernel/dos_names.h"

namespace {

constexpr std::uint32_t selective_bits = attribute_hidden | attribute_system | attribute_directory;

// What each byte of a name says in one look: a path character means the name is never
// delivered (has_path_name); one that is not plain (the dot aside) means the name is not what
// expanding it to FCB form and back makes of it (copy_plain_name).
constexpr std::uint8_t byte_refused = 1;
constexpr std::uint8_t byte_unplain = 2;

struct name_byte_table {
  std::uint8_t flags[256] = {};
  constexpr name_byte_table() {
    for (int c = 1; c < 256; ++c) {
      if (c != '.' && !is_plain_character(static_cast<char>(c))) flags[c] |= byte_unplain;
    }
    for (const char* at = path_characters; *at != '\0'; ++at) {
      flags[static_cast<unsigned char>(*at)] |= byte_refused;
    }
  }
};

constexpr name_byte_table name_bytes;

struct name_facts {
  bool deliverable = false;  // has_path_name
  bool plain = false;        // copy_plain_name would take it
  std::uint32_t extension = 0;
};

// The 8.3 shape copy_plain_name asks for: "." or "..", else a base of 1-8 and an extension of
// 1-3 characters around at most one dot.
bool has_plain_shape(const char* name, std::size_t length, const char* dot, bool second_dot) {
  if (name[0] == '.') return name[1] == '\0' || (name[1] == '.' && name[2] == '\0');
  if (second_dot || length > 12) return false;
  const std::size_t base = dot != nullptr ? static_cast<std::size_t>(dot - name) : length;
  return fits_8_3(base, dot != nullptr ? length - base - 1 : 0, dot != nullptr);
}

// One pass over the name: whether it may be delivered, whether it is plain, and its extension
// as expanding it to FCB form makes it: what follows the first dot ("." and ".." have none),
// "*" filling the rest with "?", blank-padded.
name_facts read_name(const char* name) {
  name_facts facts;
  std::uint8_t seen = 0;
  const char* dot = nullptr;
  bool second_dot = false;
  const char* at = name;
  for (; *at != '\0'; ++at) {
    seen |= name_bytes.flags[static_cast<unsigned char>(*at)];
    if (*at == '.') {
      second_dot = second_dot || dot != nullptr;
      if (dot == nullptr) dot = at;
    }
  }
  const std::size_t length = static_cast<std::size_t>(at - name);
  facts.deliverable = length > 0 && (seen & byte_refused) == 0;
  facts.plain = (seen & byte_unplain) == 0 && has_plain_shape(name, length, dot, second_dot);
  unsigned char extension[3] = {' ', ' ', ' '};
  at = dot != nullptr ? dot + 1 : name + length;
  for (int used = 0; used < 3 && *at != '\0' && *at != '.'; ++at) {
    if (*at == '*') {
      while (used < 3) extension[used++] = '?';
    } else {
      extension[used++] = static_cast<unsigned char>(fold_upper(*at));
    }
  }
  facts.extension =
      extension[0] | (extension[1] << 8) | (static_cast<std::uint32_t>(extension[2]) << 16);
  return facts;
}

// The attribute query of a delivered entry names it by the directory text and its own name;
// the lookup takes a plain name as it is and reaches the first entry of that exact name, which
// with distinct names is the entry itself.
bool reached_by_own_query(const dos_listing& listing, std::size_t index, bool plain,
                          bool distinct) {
  if (!plain) return false;
  return distinct || find_entry(listing, listing.entries[index].name) == static_cast<long>(index);
}

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;

// The high bit of each byte of `word` that is zero.
std::uint64_t zero_bytes(std::uint64_t word) {
  return ~(((word & ~highs) + ~highs) | word) & highs;
}

// The extension of a name of an ordered or clean listing: settled, with no separator, zero-padded
// to its 13 bytes, so the dot is one of the first nine bytes and the extension the three after
// it, up to the padding. A word at a time: every entry of such listings comes here.
std::uint32_t known_extension(const char (&name)[13]) {
  constexpr std::uint32_t blanks = 0x202020;
  if (name[0] == '.') return blanks;  // "." and ".."
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(name);
  const std::uint64_t dots = zero_bytes(get_le64(bytes) ^ (ones * '.'));
  const int dot = dots != 0 ? std::countr_zero(dots) / 8 : name[8] == '.' ? 8 : -1;
  if (dot < 0) return blanks;
  const std::uint32_t extension = get_le32(bytes + dot + 1) | 0xFF000000u;
  const std::uint32_t padding = static_cast<std::uint32_t>(zero_bytes(extension)) >> 7;
  return (extension & 0xFFFFFF) | padding * ' ';
}

// Every entry of an ordered or clean listing may be delivered and is the one its name reaches.
marks_ptr make_known_marks(const dos_listing& listing) {
  auto made = std::make_shared<delivery_marks>();
  const auto& entries = listing.entries;
  made->marks.resize(entries.size());
  constexpr std::uint32_t always = mark_deliverable | mark_with_folders | mark_own_query;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t flags = (entries[i].attribute & (selective_bits | mark_volume)) | always;
    made->marks[i] = known_extension(entries[i].name) | (flags << 24);
  }
  return made;
}

}  // namespace

marks_ptr make_delivery_marks(const dos_listing& listing) {
  if (listing.names_ordered || listing.names_clean) return make_known_marks(listing);
  auto made = std::make_shared<delivery_marks>();
  const auto& entries = listing.entries;
  made->marks.resize(entries.size());
  const bool settled = has_settled_names(listing);
  // Distinct names each reach their own entry: no lookup an entry (listings in physical order
  // that their drive did not mark clean come here).
  const bool distinct = !settled && has_distinct_names(listing);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const dos_entry& entry = entries[i];
    std::uint32_t flags = entry.attribute & (selective_bits | mark_volume);
    const name_facts facts = read_name(entry.name);
    // is_deliverable, where settled names make each entry the one its name reaches.
    if (facts.deliverable) {
      flags |= mark_deliverable;
      if (settled || distinct || is_deliverable(listing, i, true)) flags |= mark_with_folders;
      if (settled || reached_by_own_query(listing, i, facts.plain, distinct)) {
        flags |= mark_own_query;
      }
    }
    made->marks[i] = facts.extension | (flags << 24);
  }
  return made;
}

bool make_mark_test(const char fcb[11], unsigned attributes, mark_test& test) {
  if (std::memcmp(fcb, "????????", 8) != 0) return false;
  test = mark_test{};
  for (int i = 0; i < 3; ++i) {
    if (fcb[8 + i] == '?') continue;
    test.mask |= 0xFFu << (8 * i);
    test.value |= static_cast<std::uint32_t>(static_cast<unsigned char>(fcb[8 + i])) << (8 * i);
  }
  const std::uint32_t refused = mark_volume | (selective_bits & ~attributes);
  const std::uint32_t needed =
      (attributes & attribute_directory) != 0 ? mark_with_folders : mark_deliverable;
  test.mask |= (refused | needed) << 24;
  test.value |= needed << 24;
  return true;
}
