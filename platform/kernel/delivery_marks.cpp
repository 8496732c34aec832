#include "platform/kernel/delivery_marks.h"

#include <cstring>

#include "platform/dos_types.h"
#include "platform/kernel/dos_names.h"

namespace {

constexpr std::uint32_t selective_bits = attribute_hidden | attribute_system | attribute_directory;

// has_path_name by a table: a name holding a separator, a drive colon or a wild card is never
// delivered.
struct path_character_table {
  bool refused[256] = {};
  constexpr path_character_table() {
    for (const char* at = "\\/:*?"; *at != '\0'; ++at) {
      refused[static_cast<unsigned char>(*at)] = true;
    }
  }
};

constexpr path_character_table path_characters;

// One pass over the name: whether it may be delivered (has_path_name), and its extension as
// expanding it to FCB form makes it: what follows the first dot ("." and ".." have none), "*"
// filling the rest with "?", blank-padded.
bool read_name(const char* name, std::uint32_t& extension_word) {
  bool deliverable = *name != '\0';
  const char* dot = nullptr;
  for (const char* at = name; *at != '\0'; ++at) {
    if (path_characters.refused[static_cast<unsigned char>(*at)]) deliverable = false;
    if (*at == '.' && dot == nullptr) dot = at;
  }
  unsigned char extension[3] = {' ', ' ', ' '};
  const char* at = dot != nullptr ? dot + 1 : name + std::strlen(name);
  for (int used = 0; used < 3 && *at != '\0' && *at != '.'; ++at) {
    if (*at == '*') {
      while (used < 3) extension[used++] = '?';
    } else {
      extension[used++] = static_cast<unsigned char>(fold_upper(*at));
    }
  }
  extension_word =
      extension[0] | (extension[1] << 8) | (static_cast<std::uint32_t>(extension[2]) << 16);
  return deliverable;
}

// The attribute query of a delivered entry names it by the directory text and its own name;
// the lookup takes a plain name as it is and reaches the first entry of that exact name.
bool reached_by_own_query(const dos_listing& listing, std::size_t index, bool settled) {
  const char* name = listing.entries[index].name;
  if (settled) return true;
  char exact[13];
  if (!copy_plain_name(name, exact)) return false;
  return find_entry(listing, name) == static_cast<long>(index);
}

// The extension of a name of an ordered listing: a valid DOS name, upper case already, with
// no separator or wild card, zero-padded to its 13 bytes.
std::uint32_t ordered_extension(const char (&name)[13]) {
  const void* dot = std::memchr(name, '.', sizeof name);
  unsigned char extension[3] = {' ', ' ', ' '};
  if (dot != nullptr) {
    const char* at = static_cast<const char*>(dot) + 1;
    for (int used = 0; used < 3 && at < name + sizeof name && *at != '\0' && *at != '.'; ++at) {
      extension[used++] = static_cast<unsigned char>(*at);
    }
  }
  return extension[0] | (extension[1] << 8) | (static_cast<std::uint32_t>(extension[2]) << 16);
}

// Every entry of an ordered listing may be delivered and is the one its name reaches.
marks_ptr make_ordered_marks(const dos_listing& listing) {
  auto made = std::make_shared<delivery_marks>();
  const auto& entries = listing.entries;
  made->marks.resize(entries.size());
  constexpr std::uint32_t always = mark_deliverable | mark_with_folders | mark_own_query;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint32_t flags = (entries[i].attribute & (selective_bits | mark_volume)) | always;
    made->marks[i] = ordered_extension(entries[i].name) | (flags << 24);
  }
  return made;
}

}  // namespace

marks_ptr make_delivery_marks(const dos_listing& listing) {
  if (listing.names_ordered) return make_ordered_marks(listing);
  auto made = std::make_shared<delivery_marks>();
  const auto& entries = listing.entries;
  made->marks.resize(entries.size());
  const bool settled = has_settled_names(listing);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const dos_entry& entry = entries[i];
    std::uint32_t flags = entry.attribute & (selective_bits | mark_volume);
    std::uint32_t extension = 0;
    // is_deliverable, where settled names make each entry the one its name reaches.
    if (read_name(entry.name, extension)) {
      flags |= mark_deliverable;
      if (settled || is_deliverable(listing, i, true)) flags |= mark_with_folders;
      if (reached_by_own_query(listing, i, settled)) flags |= mark_own_query;
    }
    made->marks[i] = extension | (flags << 24);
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
