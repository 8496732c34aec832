// drive_table's directories: how the directory text of a path becomes a listing, through the
// cache of directories read lately, walking down from the longest prefix already read. The
// searches and queries over those listings are in drive_table.cpp.
#include <cerrno>
#include <cstring>

#include "platform/kernel/dos_names.h"
#include "platform/kernel/drive_table.h"
#include "platform/kernel/listing_key.h"

namespace {

constexpr std::size_t max_cached = 32;

// A component that is no dot and that no entry took names nothing in its directory.
bool found_nothing(const char* name) {
  return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

}  // namespace

listing_ptr drive_table::cached(std::string_view key) {
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (cache_[i].key == key) {
      cache_[i].last_use = ++clock_;
      last_index_ = i;
      return cache_[i].listing;
    }
  }
  return nullptr;
}

void drive_table::remember(std::string_view key, const listing_ptr& listing, marks_ptr marks) {
  // A listing a live search still walks stays: a descent comes back to it for the attributes
  // of its next entries, and would otherwise read it again. So the cache grows past its size
  // while a descent deeper than it holds every entry, by one entry a level.
  if (cache_.size() < max_cached) {
    last_index_ = cache_.size();
    cache_.push_back({std::string(key), listing, ++clock_, ++serials_, std::move(marks)});
    return;
  }
  std::vector<std::uint8_t>& searched = searched_;
  searched.assign(cache_.size(), 0);
  for (const search_slot& slot : slots_) {
    if (slot.listing == nullptr) continue;
    if (slot.cache_index < cache_.size() && cache_[slot.cache_index].serial == slot.cache_serial) {
      searched[slot.cache_index] = 1;
      continue;
    }
    for (std::size_t i = 0; i < cache_.size(); ++i) {
      if (cache_[i].listing == slot.listing) searched[i] = 1;
    }
  }
  std::size_t oldest = cache_.size();
  for (std::size_t i = 0; i < cache_.size(); ++i) {
    if (!searched[i] && (oldest == cache_.size() || cache_[i].last_use < cache_[oldest].last_use)) {
      oldest = i;
    }
  }
  if (oldest == cache_.size()) {
    last_index_ = cache_.size();
    cache_.push_back({std::string(key), listing, ++clock_, ++serials_, std::move(marks)});
    return;
  }
  last_index_ = oldest;
  cached_directory& gone = cache_[oldest];
  if (read_ahead* ahead = read_ahead_[gone.key[0] - 'A'].get()) {
    ahead->retire(std::move(gone.listing), std::move(gone.marks));
  }
  // The key's room is kept: a walk files a directory under a key as long as the last one.
  gone.key.assign(key);
  gone.listing = listing;
  gone.last_use = ++clock_;
  gone.serial = ++serials_;
  gone.marks = std::move(marks);
}

// The marks of a listing open_directory just gave: those of its cache entry, made once.
marks_ptr drive_table::marks_of(const listing_ptr& listing) {
  if (last_index_ < cache_.size() && cache_[last_index_].listing == listing) {
    cached_directory& entry = cache_[last_index_];
    if (entry.marks == nullptr) entry.marks = make_delivery_marks(*listing);
    return entry.marks;
  }
  return make_delivery_marks(*listing);
}

// The same text resolves to the same key as long as the drives and the logged drive stay, so
// a repeat only needs the cache entry it found still to hold that key.
listing_ptr drive_table::open_directory(const char* text, std::size_t length) {
  if (!last_key_.empty() && last_text_.size() == length &&
      std::memcmp(last_text_.data(), text, length) == 0 && last_index_ < cache_.size() &&
      cache_[last_index_].serial == last_serial_) {
    cache_[last_index_].last_use = ++clock_;
    return cache_[last_index_].listing;
  }
  last_key_.clear();
  listing_ptr listing = resolve(text, length);
  if (listing != nullptr && last_index_ < cache_.size() && cache_[last_index_].listing == listing) {
    last_text_.assign(text, length);
    last_key_ = cache_[last_index_].key;
    last_serial_ = cache_[last_index_].serial;
  }
  return listing;
}

// Resolves the directory part of a path: its key first, then the listing filed under it.
listing_ptr drive_table::resolve(const char* text, std::size_t length) {
  listing_key key;
  if (!canonical_key(text, length, logged_, key) || drives_[key.drive] == nullptr) {
    failure_.kind = search_failure::no_drive;
    return nullptr;
  }
  if (listing_ptr hit = cached(key.text)) return hit;
  return open_key(key);
}

// Walks back to the longest prefix of `key` already read, then opens the rest one component
// at a time, taking what the read-ahead has ready.
listing_ptr drive_table::open_key(const listing_key& key) {
  dos_drive& owner = *drives_[key.drive];
  const std::string& text = key.text;
  std::size_t known = text.size();
  listing_ptr listing;
  while (known > key.base) {
    known = text.rfind('\\', known - 1);
    if (known < key.base) known = key.base;
    if ((listing = cached(std::string_view(text).substr(0, known))) != nullptr) break;
  }
  if (listing == nullptr) {
    flush_before_wait();
    listing = accept(nullptr, nullptr, -1, key.absolute ? owner.open_root() : owner.open_current());
    if (listing == nullptr) return nullptr;
    remember(std::string_view(text).substr(0, key.base), listing);
  }
  read_ahead* ahead = read_ahead_[key.drive].get();
  while (known < text.size()) {
    std::size_t end = text.find('\\', known + 1);
    if (end == std::string::npos) end = text.size();
    const char* name = text.c_str() + known + 1;
    const std::size_t length = end - known - 1;
    // A short component is copied: the key's text holds the whole path, not one name.
    char component[sizeof(dos_entry::name) + 4];
    std::string longer;
    if (length < sizeof component) {
      std::memcpy(component, name, length);
      component[length] = '\0';
      name = component;
    } else {
      longer.assign(name, length);
      name = longer.c_str();
    }
    listing_ptr child;
    marks_ptr marks;
    long found = -1;
    if (ahead == nullptr || !ahead->take(text.substr(0, end), child, marks)) {
      flush_before_wait();
      child = open_entered(owner, listing, name, found);
      if (ahead != nullptr && read_ahead::is_shortage(child)) {
        ahead->stand_down();  // the workers' descriptors and memory are the walk's again
        child = open_entered(owner, listing, name, found);
      }
    } else if (child == nullptr) {
      found = find_named(*listing, name);  // for the failure only: the entry went away
    }
    listing = accept(listing.get(), name, found, std::move(child));
    if (listing == nullptr) return nullptr;
    known = end;
    remember(std::string_view(text).substr(0, known), listing, std::move(marks));
  }
  return listing;
}

// open_component, but a descent enters the subdirectory its search delivered last: when `name`
// is that entry's and reaches it, its position is known without a lookup in the parent.
listing_ptr drive_table::open_entered(dos_drive& owner, const listing_ptr& listing,
                                      const char* name, long& found) {
  if (listing == delivered_ && delivered_slot_ < slots_.size() &&
      slots_[delivered_slot_].listing == delivered_) {
    const dos_entry& entry = delivered_->entries[delivered_index_];
    const std::uint32_t mark = slots_[delivered_slot_].marks->marks[delivered_index_];
    if ((entry.attribute & attribute_directory) != 0 && ((mark >> 24) & mark_own_query) != 0 &&
        std::strcmp(entry.name, name) == 0 && std::strcmp(name, ".") != 0 &&
        std::strcmp(name, "..") != 0) {
      found = static_cast<long>(delivered_index_);
      return owner.open_child(*listing, delivered_index_);
    }
  }
  return open_component(owner, listing, name, &found);
}

// A listing the drive opened, or nullptr with the failure noted: what stood in the parent
// under `name` (entry `found`) tells a missing directory from a file and from one that went
// away.
listing_ptr drive_table::accept(const dos_listing* parent, const char* name, long found,
                                listing_ptr listing) {
  if (listing != nullptr && listing->error == 0) return listing;
  failure_.kind = search_failure::unreadable;
  failure_.error = listing != nullptr ? listing->error : ENOENT;
  if (listing == nullptr && parent != nullptr) {
    if (found < 0 && found_nothing(name)) {
      failure_.kind = search_failure::not_found;
    } else if (found >= 0 && (parent->entries[found].attribute & attribute_directory) == 0) {
      failure_.kind = search_failure::not_directory;
    }
  }
  return nullptr;
}
