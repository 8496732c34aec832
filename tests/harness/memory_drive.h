// The one drive held in memory that the tests and fuzz targets mount: directories with entries
// in an explicit order, each carrying its attributes, dates and sizes, and a hook on every open
// (to count reads, hold one back on a worker, or answer it with a failure).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dos_types.h"
#include "platform/kernel/dos_drive.h"

struct memory_entry {
  std::string name;
  std::uint8_t attribute = attribute_archive;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint64_t size = 0;
};

constexpr std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr std::uint16_t dos_time(int hour, int minute, int second = 0) {
  return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

/// A file dated 6 May 1994, 1:23 pm unless said otherwise.
memory_entry file(const std::string& name, std::uint64_t size = 100,
                  std::uint16_t date = dos_date(1994, 5, 6), std::uint16_t time = dos_time(13, 23));
memory_entry directory(const std::string& name, std::uint8_t extra_attributes = 0);
/// The "." and ".." entries a subdirectory starts with.
std::vector<memory_entry> dots();
std::vector<memory_entry> operator+(std::vector<memory_entry> a,
                                    const std::vector<memory_entry>& b);

/// What an open hook makes of an open: go on as the drive would, or answer with `listing`.
struct open_answer {
  bool answered = false;
  listing_ptr listing;  // nullptr: no directory there
};

class memory_drive : public dos_drive {
 public:
  memory_drive();

  /// The directory at `path` ("\" for the root, "\UTIL" below it) holds `entries` in this
  /// order. A directory entry leads to the directory added at its path (its name folded), or
  /// to none; ancestors not added yet are added empty, reached by typed path alone.
  void add_directory(const std::string& path, const std::vector<memory_entry>& entries);
  /// For trees a path cannot describe (repeated names): a new empty directory below directory
  /// `parent` (0 is the root), known by `path` to the hook. Returns its number.
  int add_node(int parent, const std::string& path);
  static constexpr int by_path = -1;  // the directory added at the entry's path, if any
  static constexpr int no_directory = -2;
  /// Appends `entry` to directory `node`; a directory entry leads to directory `child`.
  void add_entry(int node, const dos_entry& entry, int child = by_path);
  /// Opening directory `node` finds nothing there.
  void set_unreadable(int node);
  /// The directory open_current gives (none when `path` was not added).
  void set_current(const std::string& path);
  void set_current_node(int node);

  /// Called on every open, from whatever thread makes it, with the directory's path; may wait,
  /// throw, or answer in the drive's place.
  std::function<open_answer(const std::string& path)> on_open;
  /// The paths opened so far, in order.
  std::vector<std::string> opened() const;

  listing_ptr open_root() override;
  listing_ptr open_current() override;
  listing_ptr open_child(const dos_listing& parent, std::size_t index) override;
  listing_ptr open_parent(const dos_listing& listing) override;
  /// A directory added at a path no entry of its parent names.
  listing_ptr open_unlisted(const dos_listing& parent, const char* name) override;

 private:
  struct node {
    std::string path;
    int parent = 0;
    bool readable = true;
    std::vector<dos_entry> entries;
    std::vector<int> children;
  };

  int node_at(const std::string& path);
  listing_ptr open(int index);

  std::vector<node> nodes_;
  std::map<std::string, int> by_path_;
  int current_ = 0;
  mutable std::mutex mutex_;  // guards opened_: opens come from several threads
  std::vector<std::string> opened_;
};
