// drive_table's searches and queries, over the listings drive_table_directories.cpp opens.
#include "platform/kernel/drive_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/base/byte_order.h"
#include "platform/kernel/dos_names.h"
#include "platform/kernel/listing_key.h"

namespace {

// The search state in a transfer area's reserved bytes: the drive, the expanded pattern, the
// attribute mask, the search slot and its serial, and the position of the next entry.
constexpr int state_drive = 0;
constexpr int state_pattern = 1;
constexpr int state_mask = 12;
constexpr int state_slot = 13;
constexpr int state_serial = 14;
constexpr int state_next = 17;

constexpr std::size_t max_slots = 256;
constexpr unsigned selective_bits = attribute_hidden | attribute_system | attribute_directory;

bool attributes_admit(std::uint8_t attribute, unsigned mask) {
  if (attribute & attribute_volume) return false;
  return (attribute & selective_bits & ~mask) == 0;
}

// The exact name `name` stands for, as a search would expand it; false for none or a wild card.
bool exact_name(const char* name, char exact[13]) {
  if (*name == '\0') return false;
  if (copy_plain_name(name, exact)) return true;
  char fcb[11];
  to_fcb(name, fcb);
  if (fcb_is_wild(fcb)) return false;
  from_fcb(fcb, exact);
  return true;
}

}  // namespace

drive_table::drive_table() = default;
drive_table::~drive_table() = default;

void drive_table::mount(char letter, std::unique_ptr<dos_drive> drive) {
  read_ahead_[fold_upper(letter) - 'A'].reset();
  drives_[fold_upper(letter) - 'A'] = std::move(drive);
  cache_.clear();
  last_key_.clear();
}

void drive_table::set_logged(char letter) {
  logged_ = fold_upper(letter) - 'A';
  last_key_.clear();
}

bool drive_table::has_drive(char letter) const {
  return is_drive_letter(letter) && drives_[fold_upper(letter) - 'A'] != nullptr;
}

dos_drive* drive_table::drive_at(char letter) const {
  return has_drive(letter) ? drives_[fold_upper(letter) - 'A'].get() : nullptr;
}

void drive_table::enable_read_ahead(char letter, unsigned threads) {
  int drive = fold_upper(letter) - 'A';
  read_ahead_[drive].reset();
  if (threads > 0 && drives_[drive] != nullptr) {
    read_ahead_[drive] = std::make_unique<read_ahead>(*drives_[drive], threads);
  }
}

// Keeps the room of the slot's text, which the next search in it reuses.
void drive_table::clear_slot(search_slot& slot) {
  slot.area = nullptr;
  slot.listing.reset();
  slot.marks.reset();
  slot.serial = 0;
  slot.cache_index = SIZE_MAX;
}

void drive_table::release_area(dta_address area) {
  for (auto& slot : slots_) {
    if (slot.area == area) clear_slot(slot);
  }
}

// Memory that runs out while a directory is read or indexed fails that search, as a directory
// that cannot be read does, instead of ending the run.
template <typename body_type>
int drive_table::guarded(body_type body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    failure_ = search_failure{search_failure::unreadable, ENOMEM, nullptr};
    return -1;
  }
}

int drive_table::find_first(dta_address area, const char* pattern, unsigned attributes) {
  return guarded([&] { return start_search(area, pattern, attributes); });
}

int drive_table::find_next(dta_address area) {
  return guarded([&] { return next_match(area); });
}

int drive_table::get_attributes(const char* path) {
  // Nearly every query is of the entry just delivered, answered without allocating anything.
  const int delivered = delivered_attributes(path);
  if (delivered >= 0) return delivered;
  return guarded([&] { return attributes_of(path); });
}

int drive_table::get_details(const char* path, find_record& record) {
  return guarded([&] { return details_of(path, record); });
}

int drive_table::start_search(dta_address area, const char* pattern, unsigned attributes) {
  release_area(area);
  failure_ = search_failure{};
  const char* name = dos_name_part(pattern);
  if (*name == '\0') return -1;
  listing_ptr listing = open_directory(pattern, static_cast<std::size_t>(name - pattern));
  if (listing == nullptr) return -1;
  if (listing->damage != nullptr) {
    failure_.kind = search_failure::damaged;
    failure_.damage = listing->damage;
  }
  char fcb[11];
  to_fcb(name, fcb);
  // A search of every entry with directories included is how a descent lists what it enters.
  if ((attributes & attribute_directory) != 0 && std::memcmp(fcb, "???????????", 11) == 0 &&
      !last_key_.empty()) {
    if (read_ahead* ahead = read_ahead_[last_key_[0] - 'A'].get())
      ahead->expand(last_key_, listing);
  }

  std::size_t index = 0;
  while (index < slots_.size() && slots_[index].listing != nullptr) ++index;
  if (index == slots_.size()) {
    if (slots_.size() < max_slots) {
      slots_.emplace_back();
    } else {
      index = next_serial_ % max_slots;  // every slot busy: the oldest searches lose
    }
  }
  std::uint32_t serial = next_serial_++ & 0xFFFFFF;
  search_slot& slot = slots_[index];
  slot.area = area;
  slot.marks = marks_of(listing);
  slot.listing = std::move(listing);
  slot.serial = serial;
  slot.cache_index = SIZE_MAX;
  if (!last_key_.empty() && last_index_ < cache_.size() &&
      cache_[last_index_].listing == slot.listing) {
    slot.text_length = static_cast<std::size_t>(name - pattern);
    slot.query.assign(pattern, slot.text_length);
    slot.query.append(sizeof(dos_entry::name), '\0');
    slot.cache_index = last_index_;
    slot.cache_serial = cache_[last_index_].serial;
  }

  area[state_drive] = static_cast<std::uint8_t>(
      pattern[0] != '\0' && pattern[1] == ':' ? fold_upper(pattern[0]) - 'A' + 1 : logged_ + 1);
  std::memcpy(area + state_pattern, fcb, 11);
  area[state_mask] = static_cast<std::uint8_t>(attributes);
  area[state_slot] = static_cast<std::uint8_t>(index);
  put_le(area + state_serial, serial, 3);
  std::memcpy(slot.pattern, area + state_pattern, sizeof slot.pattern);
  slot.by_marks = make_mark_test(fcb, attributes & 0xFF, slot.test);
  return deliver(area, 0);
}

int drive_table::next_match(dta_address area) {
  std::size_t index = area[state_slot];
  std::uint32_t serial =
      get_le16(area + state_serial) | (static_cast<std::uint32_t>(area[state_serial + 2]) << 16);
  if (index >= slots_.size() || slots_[index].listing == nullptr ||
      slots_[index].serial != serial) {
    return -1;
  }
  return deliver(area, get_le32(area + state_next));
}

namespace {

// The first entry at or after `from` the search in `area` matches, name by name: for a pattern
// whose base is not "*", or an exact name. `more` when a later entry may match too.
long match_by_names(const dos_listing& listing, const std::uint8_t* area, std::uint32_t from,
                    bool& more) {
  char fcb[11];
  std::memcpy(fcb, area + state_pattern, 11);
  const unsigned mask = area[state_mask];
  const auto& entries = listing.entries;
  more = false;
  if (fcb_is_wild(fcb)) {
    for (std::size_t i = from; i < entries.size(); ++i) {
      if (!attributes_admit(entries[i].attribute, mask)) continue;
      if (fcb_match_name(fcb, entries[i].name) &&
          is_deliverable(listing, i, (mask & attribute_directory) != 0)) {
        more = true;
        return static_cast<long>(i);
      }
    }
    return -1;
  }
  char name[13];
  from_fcb(fcb, name);
  long found = from == 0 ? find_named(listing, name) : -1;
  if (found >= 0 && !attributes_admit(entries[found].attribute, mask)) found = -1;
  return found;
}

// The first entry at or after `from` whose mark passes `test`, or -1.
long first_marked(const std::vector<std::uint32_t>& marks, std::uint32_t from, mark_test test) {
  for (std::size_t i = from; i < marks.size(); ++i) {
    if ((marks[i] & test.mask) == test.value) return static_cast<long>(i);
  }
  return -1;
}

// The entry a search delivers next (-1 for none), and whether a later one may match too.
struct match {
  long found = -1;
  bool more = false;
};

// As deliver finds an entry when the area's pattern or mask is no longer the slot's own (the
// program wrote into the area) or the search goes name by name. Kept out of deliver, which
// every entry passes through.
[[gnu::noinline]] match match_slowly(const dos_listing& listing, const marks_ptr& marks,
                                     const std::uint8_t* area, std::uint32_t from, bool own_state,
                                     bool by_marks, mark_test test) {
  if (!own_state) {
    by_marks =
        make_mark_test(reinterpret_cast<const char*>(area + state_pattern), area[state_mask], test);
  }
  match result;
  if (marks != nullptr && by_marks) {
    result.found = first_marked(marks->marks, from, test);
    result.more = result.found >= 0;
  } else {
    result.found = match_by_names(listing, area, from, result.more);
  }
  return result;
}

}  // namespace

// Delivers the first entry at or after `from` that the search in `area` matches, and ends the
// search (freeing its slot) once nothing further can match.
int drive_table::deliver(dta_address area, std::uint32_t from) {
  const std::size_t slot_index = area[state_slot];
  search_slot& slot = slots_[slot_index];
  const auto& entries = slot.listing->entries;
  // The area's state is the search's; it is the slot's own unless the program wrote into it.
  const bool own_state = std::memcmp(area + state_pattern, slot.pattern, sizeof slot.pattern) == 0;
  match next;
  if (own_state && slot.by_marks && slot.marks != nullptr) {
    next.found = first_marked(slot.marks->marks, from, slot.test);
    next.more = next.found >= 0;
  } else {
    next = match_slowly(*slot.listing, slot.marks, area, from, own_state, slot.by_marks, slot.test);
  }
  const long found = next.found;
  if (found >= 0) {
    if (delivered_ != slot.listing) delivered_ = slot.listing;
    delivered_index_ = static_cast<std::size_t>(found);
    delivered_slot_ = slot_index;
    delivered_serial_ = slot.serial;
    // Only an entry its own name reaches is the one the query of that name finds.
    delivered_attribute_ =
        slot.marks != nullptr && ((slot.marks->marks[found] >> 24) & mark_own_query) != 0
            ? entries[found].attribute
            : -1;
    dta_store(area, entries[found]);
    if (slot.cache_index != SIZE_MAX) {
      std::memcpy(slot.query.data() + slot.text_length, entries[found].name,
                  sizeof(dos_entry::name));
    }
    put_le32(area + state_next, static_cast<std::uint32_t>(found) + 1);
  }
  if (!next.more) clear_slot(slot);
  return found >= 0 ? 0 : -1;
}

// The listing holding the entry `path` names, and its position in it (-1 when there is none).
listing_ptr drive_table::entry_at(const char* path, long& index) {
  index = -1;
  const char* name = dos_name_part(path);
  char exact[13];
  if (!exact_name(name, exact)) return nullptr;
  listing_ptr listing = open_directory(path, static_cast<std::size_t>(name - path));
  if (listing != nullptr) index = find_named(*listing, exact);
  return listing;
}

// The program asks for the attributes of each entry a descent delivers, by the path it joins
// from the directory text and the name: that is the lookup entry_at would make, cut short.
// -1 when `path` is not that entry's, or its search has ended.
int drive_table::delivered_attributes(const char* path) {
  if (delivered_slot_ >= slots_.size()) return -1;
  const search_slot& slot = slots_[delivered_slot_];
  if (slot.serial != delivered_serial_ || slot.listing != delivered_ ||
      slot.cache_index >= cache_.size() || cache_[slot.cache_index].serial != slot.cache_serial) {
    return -1;
  }
  // The directory text ends where a name begins, and a delivered name holds no separator or
  // colon, so the text is the path's directory part exactly when the rest is the name.
  if (delivered_attribute_ < 0 || std::strcmp(path, slot.query.c_str()) != 0) return -1;
  cache_[slot.cache_index].last_use = ++clock_;
  return delivered_attribute_;
}

int drive_table::attributes_of(const char* path) {
  long found = -1;
  listing_ptr listing = entry_at(path, found);
  return found < 0 ? -1 : listing->entries[found].attribute;
}

entry_location drive_table::locate(const char* path) {
  entry_location found;
  const char* name = dos_name_part(path);
  listing_key key;
  if (!canonical_key(path, static_cast<std::size_t>(name - path), logged_, key) ||
      drives_[key.drive] == nullptr) {
    return found;
  }
  const search_failure kept = failure_;
  long at = -1;
  listing_ptr listing = entry_at(path, at);
  failure_ = kept;
  if (at < 0) return found;
  found.drive = drives_[key.drive].get();
  found.letter = static_cast<char>('A' + key.drive);
  found.listing = std::move(listing);
  found.index = static_cast<std::size_t>(at);
  return found;
}

int drive_table::details_of(const char* path, find_record& record) {
  failure_ = search_failure{};
  long found = -1;
  listing_ptr listing = entry_at(path, found);
  listing_key key;
  const char* name = dos_name_part(path);
  if (found < 0 || !canonical_key(path, static_cast<std::size_t>(name - path), logged_, key)) {
    failure_ = search_failure{search_failure::not_found, ENOENT, nullptr};
    return -1;
  }
  dos_entry entry = listing->entries[found];
  if (entry.details_later) {
    // A metadata read may block like a directory read.
    flush_before_wait();
    int error = drives_[key.drive]->read_details(*listing, static_cast<std::size_t>(found), entry);
    if (error != 0) {
      failure_ = search_failure{search_failure::unreadable, error, nullptr};
      return -1;
    }
  }
  record.size = entry.size;
  record.date = entry.date;
  record.time = entry.time;
  return 0;
}
