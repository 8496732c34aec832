#include "platform/drives/cd/cd_directory.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/base/byte_order.h"
#include "platform/base/dos_date.h"
#include "platform/dos_types.h"
#include "platform/kernel/dos_aliases.h"

namespace {

constexpr std::size_t record_min_bytes = 34;  // 33 fixed bytes and a one-byte identifier
constexpr std::uint8_t flag_hidden = 0x01;    // the "existence" bit
constexpr std::uint8_t flag_directory = 0x02;
constexpr std::uint8_t flag_associated = 0x04;
constexpr std::uint8_t flag_more_extents = 0x80;

// Parsing state carried from record to record: the file whose extents are still coming.
struct record_walk {
  cd_listing& listing;
  std::vector<dos_naming> names;  // per entry but the dot entries, named once all are read
  const std::unordered_set<std::uint32_t>& ancestors;
  bool root;
  std::string continued;      // identifier of a file with more extents to come, or ""
  long continued_index = -1;  // its entry, or -1 when its name is not shown
};

void set_damage(cd_listing& listing, const char* reason) {
  if (listing.damage == nullptr) listing.damage = reason;
}

// `form` is what the entry's DOS name is made from, "" for the dot entries.
void add_entry(record_walk& walk, const dos_entry& entry, const cd_extent& extent,
               std::string identifier, std::string form) {
  if (!form.empty()) {
    walk.names.emplace_back();
    walk.names.back().form = std::move(form);
  }
  walk.listing.entries.push_back(entry);
  walk.listing.extents.push_back(extent);
  walk.listing.identifiers.push_back(std::move(identifier));
}

// One directory record, already known to lie within its sector.
void take_record(record_walk& walk, const std::uint8_t* record) {
  const std::uint8_t flags = record[25];
  const std::size_t identifier_bytes = record[32];
  const std::uint8_t* identifier = record + 33;
  std::string recorded(reinterpret_cast<const char*>(identifier), identifier_bytes);
  const std::uint32_t data_bytes = get_le32(record + 10);
  // Further extents of a file are further records of the same name: one entry, summed.
  if (!walk.continued.empty() && recorded == walk.continued) {
    if (walk.continued_index >= 0) walk.listing.entries[walk.continued_index].size += data_bytes;
    if ((flags & flag_more_extents) == 0) walk.continued.clear();
    return;
  }
  walk.continued.clear();
  // An associated file (a resource fork) shares its file's name; DOS shows only the file.
  if (flags & flag_associated) return;

  dos_entry entry{};
  const bool dot = identifier_bytes == 1 && identifier[0] <= 1;
  const bool directory = dot || (flags & flag_directory) != 0;
  std::string form = dot ? std::string() : cd_name_form(identifier, identifier_bytes);
  const bool shown = dot ? !walk.root : !form.empty();
  if (dot && shown) std::strcpy(entry.name, identifier[0] == 0 ? "." : "..");
  const cd_extent extent{get_le32(record + 2) + record[1], data_bytes};
  if (!directory && (flags & flag_more_extents) != 0) {
    walk.continued = recorded;
    walk.continued_index = shown ? static_cast<long>(walk.listing.entries.size()) : -1;
  }
  if (!shown) return;
  if (directory && !dot && walk.ancestors.count(extent.sector) != 0) {
    set_damage(walk.listing, "directory loops");
    return;
  }
  entry.attribute = directory ? attribute_directory : attribute_read_only;
  if (flags & flag_hidden) entry.attribute |= attribute_hidden;
  cd_dos_time(record + 18, entry.date, entry.time);
  entry.size = data_bytes;
  add_entry(walk, entry, extent, std::move(recorded), std::move(form));
}

// Walks the records in `bytes`. A record never crosses a sector end: a zero length byte pads
// the rest of the sector, and a record that would cross the end is damage, skipped the same way.
void take_records(record_walk& walk, const std::uint8_t* bytes, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const std::size_t sector_end =
        std::min<std::size_t>(size, (at / cd_sector_bytes + 1) * cd_sector_bytes);
    const std::size_t length = bytes[at];
    if (length == 0) {
      at = sector_end;
      continue;
    }
    if (at + length > sector_end) {
      set_damage(walk.listing, "directory record runs past its sector");
      at = sector_end;
      continue;
    }
    if (length < record_min_bytes || 33u + bytes[at + 32] > length) {
      set_damage(walk.listing, "directory record too short for its name");
    } else {
      take_record(walk, bytes + at);
    }
    at += length;
  }
}

// Gives the entries their DOS names, aliases counted in record order; an entry whose stem has
// run out of aliases is dropped.
void name_entries(record_walk& walk) {
  assign_dos_names(walk.names);
  cd_listing& listing = walk.listing;
  std::size_t kept = 0;
  std::size_t named = 0;
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    dos_entry entry = listing.entries[i];
    if (entry.name[0] != '.') {
      const dos_naming& name = walk.names[named++];
      if (name.dos[0] == '\0') continue;
      std::memcpy(entry.name, name.dos, sizeof name.dos);
    }
    listing.entries[kept] = entry;
    if (kept != i) {
      listing.extents[kept] = listing.extents[i];
      listing.identifiers[kept] = std::move(listing.identifiers[i]);
    }
    ++kept;
  }
  listing.entries.resize(kept);
  listing.extents.resize(kept);
  listing.identifiers.resize(kept);
}

}  // namespace

std::string cd_name_form(const std::uint8_t* identifier, std::size_t length) {
  if (length == 0 || std::memchr(identifier, 0, length) != nullptr) return {};
  const void* last = nullptr;
  for (std::size_t i = 0; i < length; ++i) {
    if (identifier[i] == ';') last = identifier + i;
  }
  if (last != nullptr) {
    const std::size_t cut = static_cast<const std::uint8_t*>(last) - identifier;
    bool version = true;
    for (std::size_t i = cut + 1; i < length; ++i)
      version = version && identifier[i] >= '0' && identifier[i] <= '9';
    if (version) length = cut;
  }
  if (length > 0 && identifier[length - 1] == '.') --length;
  return std::string(reinterpret_cast<const char*>(identifier), length);
}

void cd_dos_time(const std::uint8_t* recorded, std::uint16_t& date, std::uint16_t& time) {
  // Each field as recorded, valid or not, as the DOS CD-ROM extensions pass it on.
  const dos_stamp stamp = dos_stamp_of(1900 + recorded[0], recorded[1], recorded[2], recorded[3],
                                       recorded[4], recorded[5]);
  date = stamp.date;
  time = stamp.time;
}

std::shared_ptr<cd_listing> read_cd_directory(const cd_source& source, const cd_extent& extent,
                                              std::shared_ptr<const cd_listing> parent,
                                              const std::string& path,
                                              std::uint64_t& budget_bytes) {
  auto listing = std::make_shared<cd_listing>();
  listing->extent = extent;
  listing->path = path;
  listing->parent = std::move(parent);
  // Far larger than any real directory: refused whole, rather than read as records from
  // whatever follows in the image.
  if (extent.length_bytes > max_cd_directory_bytes) {
    listing->damage = "directory too large";
    return listing;
  }
  std::uint64_t wanted = extent.length_bytes;
  if (wanted > budget_bytes) {
    wanted = budget_bytes;
    listing->damage = "too much directory data in the image";
  }
  // Only the sectors the file holds are read, so a claimed length costs nothing beyond them.
  const std::uint64_t present =
      extent.sector < source.sector_count() ? source.sector_count() - extent.sector : 0;
  const std::uint64_t sectors = (wanted + cd_sector_bytes - 1) / cd_sector_bytes;
  const auto readable = static_cast<std::size_t>(std::min(sectors, present));
  std::vector<std::uint8_t> bytes(readable * cd_sector_bytes);
  const std::size_t got = source.read(extent.sector, readable, bytes.data());
  budget_bytes -= std::min<std::uint64_t>(budget_bytes, got * std::uint64_t{cd_sector_bytes});
  if (got < sectors) {
    set_damage(*listing, readable < sectors ? "extent outside the image" : "read error");
  }
  std::unordered_set<std::uint32_t> ancestors;
  for (const cd_listing* at = listing.get(); at != nullptr; at = at->parent.get()) {
    ancestors.insert(at->extent.sector);
  }
  record_walk walk{*listing, {}, ancestors, listing->parent == nullptr, "", -1};
  take_records(walk, bytes.data(),
               static_cast<std::size_t>(std::min<std::uint64_t>(got * cd_sector_bytes, wanted)));
  name_entries(walk);
  return listing;
}
