// platform/kernel/: the DOS kernel behind the services: drives, keys, names, read-ahead.
//
// The file half of the DOS kernel over a table of drives A: to Z:: path resolution, the search
// state kept in the transfer areas, pattern and attribute matching, and a small cache of the
// directories read lately, so that the twin probe and the attribute query never read a
// directory again while its search is live.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/kernel/delivery_marks.h"
#include "platform/kernel/dos_drive.h"
#include "platform/kernel/listing_key.h"
#include "platform/kernel/read_ahead.h"

/// Why the last search found nothing, or what was wrong with the directory it searched.
struct search_failure {
  enum kind_type { none, no_drive, not_found, not_directory, unreadable, damaged };
  kind_type kind = none;
  int error = 0;                 // unreadable: the system's error number
  const char* damage = nullptr;  // damaged: why the entries end early
};

/// Where the entry a path names lies: its drive, the listing of its directory and its position.
struct entry_location {
  const dos_drive* drive = nullptr;  // nullptr: the path names no entry
  char letter = 0;
  listing_ptr listing;
  std::size_t index = 0;
};

class drive_table final : public dos_file_services {
 public:
  drive_table();
  ~drive_table() override;

  /// Puts `drive` at `letter` (A-Z, either case), replacing what was there.
  void mount(char letter, std::unique_ptr<dos_drive> drive);
  /// The drive relative paths without a drive letter use.
  void set_logged(char letter);
  bool has_drive(char letter) const;
  /// The drive at `letter`, or nullptr; it stays the table's.
  dos_drive* drive_at(char letter) const;
  /// Lets `threads` workers read the directories of the drive at `letter` ahead of a descent
  /// (0: none). Only for a drive whose open_child may run on several threads at once.
  void enable_read_ahead(char letter, unsigned threads);

  int find_first(dta_address area, const char* pattern, unsigned attributes) override;
  int find_next(dta_address area) override;
  int get_attributes(const char* path) override;
  int get_details(const char* path, find_record& record) override;
  /// The entry `path` names, found as get_attributes finds it (through the cache, so a path a
  /// search just delivered costs no read). Leaves last_failure() as it was.
  entry_location locate(const char* path);

  /// What went wrong with the directory of the last find_first, if anything. A search that
  /// simply matched nothing in a sound directory is no failure.
  const search_failure& last_failure() const { return failure_; }

 private:
  struct search_slot {
    dta_address area = nullptr;
    listing_ptr listing;
    marks_ptr marks;
    std::uint32_t serial = 0;
    // The pattern and mask the search was started with, as the area holds them, and the test
    // of marks they make (by_marks false: matched name by name).
    std::uint8_t pattern[12] = {};
    bool by_marks = false;
    mark_test test;
    // The directory text the search was started with, followed by the name it delivered last,
    // and the cache entry the text resolved to, while that entry still files it (its serial):
    // the attribute query of a delivered entry names it by that text and the entry's name, so
    // the query compares its path with `query` once.
    std::string query;
    std::size_t text_length = 0;
    std::size_t cache_index = SIZE_MAX;
    std::uint64_t cache_serial = 0;
  };
  struct cached_directory {
    std::string key;
    listing_ptr listing;
    std::uint64_t last_use = 0;
    std::uint64_t serial = 0;  // new for every entry filed, so that a repeat compares no key
    marks_ptr marks;           // made for the first search of the listing, or by a worker
  };

  template <typename body_type>
  int guarded(body_type body);
  int start_search(dta_address area, const char* pattern, unsigned attributes);
  int next_match(dta_address area);
  int attributes_of(const char* path);
  int delivered_attributes(const char* path);
  int details_of(const char* path, find_record& record);
  listing_ptr entry_at(const char* path, long& index);
  listing_ptr open_directory(const char* text, std::size_t length);
  listing_ptr resolve(const char* text, std::size_t length);
  listing_ptr open_key(const listing_key& key);
  listing_ptr open_entered(dos_drive& owner, const listing_ptr& listing, const char* name,
                           long& found);
  listing_ptr accept(const dos_listing* parent, const char* name, long found, listing_ptr listing);
  listing_ptr cached(std::string_view key);
  void remember(std::string_view key, const listing_ptr& listing, marks_ptr marks = nullptr);
  marks_ptr marks_of(const listing_ptr& listing);
  int deliver(dta_address area, std::uint32_t from);
  static void clear_slot(search_slot& slot);
  void release_area(dta_address area);

  std::array<std::unique_ptr<dos_drive>, 26> drives_;
  // After drives_, so that the workers stop before their drive goes.
  std::array<std::unique_ptr<read_ahead>, 26> read_ahead_;
  int logged_ = 2;
  std::vector<search_slot> slots_;
  std::uint32_t next_serial_ = 1;
  std::vector<cached_directory> cache_;
  std::uint64_t clock_ = 0;
  std::vector<std::uint8_t>
      searched_;  // remember's scratch: which cache entries a live search holds
  // The directory text resolved last and the cache entry it resolved to: the scan names one
  // directory many times in a row (its searches, each probe, each attribute query).
  std::string last_text_;
  std::size_t last_index_ = 0;
  std::string last_key_;
  std::uint64_t last_serial_ = 0;
  std::uint64_t serials_ = 0;
  // The entry a search delivered last, which the program nearly always asks about next, and the
  // slot (by position and serial) of the search that delivered it.
  listing_ptr delivered_;
  std::size_t delivered_index_ = 0;
  std::size_t delivered_slot_ = SIZE_MAX;
  std::uint32_t delivered_serial_ = 0;
  int delivered_attribute_ = -1;  // its attribute, or -1 when a query of its name reaches another
  search_failure failure_;
};
