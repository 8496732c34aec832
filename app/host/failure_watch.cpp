#include "app/host/failure_watch.h"

#include <cstdio>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dta.h"
#include "platform/kernel/listing_key.h"

namespace {

// The program's path buffers hold 112 characters.
constexpr std::size_t longest_path = 112;

bool is_separator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

// The directory text the program joined a name to: the pattern up to its name, without the
// backslash the join added (it adds none after "\", "/" or ":", nor to an empty text).
std::string directory_of(const char* pattern) {
  std::string directory(pattern, static_cast<std::size_t>(dos_name_part(pattern) - pattern));
  if (directory.size() >= 2 && directory.back() == '\\' &&
      !is_separator(directory[directory.size() - 2])) {
    directory.pop_back();
  }
  return directory;
}

// The length of the program's join of `directory` and `name`.
std::size_t joined_length(const std::string& directory, const char* name) {
  bool separator = !directory.empty() && !is_separator(directory.back());
  return directory.size() + (separator ? 1 : 0) + std::strlen(name);
}

std::string joined(const std::string& directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && !is_separator(path.back())) path += '\\';
  return path + name;
}

bool is_dot_name(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

std::string printable_path(const std::string& path) {
  // A typed name with no code page 437 form reaches the program as UTF-8 and stays so.
  return printable_text(is_utf8(path) ? path : cp437_to_utf8(path.data(), path.size()));
}

void failure_watch::set_start(const std::string& text) {
  start_ = text;
  if (text.size() > longest_path) {
    report(text, "path too long");
  } else if (joined_length(text, "*.COM") > longest_path) {
    report(text, "path too long, not scanned");
  }
}

void failure_watch::report(const std::string& path, const std::string& what) {
  say((path.empty() ? std::string(".") : printable_path(path)) + ": " + what);
}

void failure_watch::say(const std::string& line) {
  failed_ = true;
  if (!said_.insert(line).second) return;
  std::fprintf(stderr, "twinspot: %s\n", printable_text(line).c_str());
}

void failure_watch::note_failure(const std::string& directory) {
  const search_failure& failure = drives_.last_failure();
  switch (failure.kind) {
    case search_failure::none:
      return;
    case search_failure::no_drive:
      return report(directory, "drive not mapped");
    case search_failure::not_found:
      return report(directory, "path not found");
    case search_failure::not_directory:
      return report(directory, "not a directory");
    case search_failure::unreadable:
      return report(directory,
                    std::string("cannot read directory: ") + std::strerror(failure.error));
    case search_failure::damaged:
      return report(directory, std::string("damaged directory: ") + failure.damage);
  }
}

// An entry the program will skip because a path it builds from it does not fit: a COM file it
// cannot probe, a subdirectory it cannot enter or cannot search.
void failure_watch::check_delivery(const live_search& search, dta_address area) {
  char name[13];
  std::memcpy(name, area + dta_name_offset, 12);
  name[12] = '\0';
  if (!search.descent) {
    // No name of 12 characters can overrun a directory text that leaves room for 13.
    if (search.directory.size() + 13 <= longest_path) return;
    if (joined_length(search.directory, name) > longest_path) {
      report(joined(search.directory, name), "path too long, not scanned");
    }
    return;
  }
  if ((area[dta_attribute_offset] & attribute_directory) == 0 || is_dot_name(name)) return;
  std::size_t length = joined_length(search.directory, name);
  // Entered, the directory is searched as DIR\*.COM and DIR\*.*. It is said once the program
  // has gone on past it: a stack that runs out on entering it is the reason then.
  if (length + std::strlen("\\*.COM") > longest_path) pending_ = joined(search.directory, name);
}

void failure_watch::flush_pending() {
  if (pending_.empty()) return;
  std::string path = std::move(pending_);
  pending_.clear();
  report(path, "path too long, not scanned");
}

// A probe is a search for one exact NAME.EXE; it is a twin probe when a COM search in another
// area, of the same directory, has just delivered NAME.COM.
void failure_watch::check_probe(dta_address area, const char* pattern) {
  const char* name = dos_name_part(pattern);
  std::size_t length = std::strlen(name);
  if (length < 5 || std::strcmp(name + length - 4, ".EXE") != 0 ||
      std::strpbrk(name, "*?") != nullptr) {
    return;
  }
  const std::size_t prefix_length = static_cast<std::size_t>(name - pattern);
  for (const live_search& live : searches_) {
    if (!live.com_search || live.area == nullptr || live.area == area ||
        live.prefix.compare(0, std::string::npos, pattern, prefix_length) != 0) {
      continue;
    }
    char com_name[13];
    std::memcpy(com_name, live.area + dta_name_offset, 12);
    com_name[12] = '\0';
    std::size_t com_length = std::strlen(com_name);
    if (com_length != length || std::memcmp(com_name, name, length - 3) != 0) continue;
    twin_pair pair{live.directory, live.prefix + com_name, pattern, live.area, area, {}, {}};
    dta_load(live.area, pair.com_record);
    dta_load(area, pair.exe_record);
    // A host directory reads sizes and dates only now; a file gone by then has no pair.
    if (get_details(pair.com_path.c_str(), pair.com_record) != 0 ||
        get_details(pair.exe_path.c_str(), pair.exe_record) != 0) {
      return;
    }
    observer_->pair_found(pair);
    return;
  }
}

int failure_watch::find_first(dta_address area, const char* pattern, unsigned attributes) {
  flush_pending();
  int result = drives_.find_first(area, pattern, attributes);
  if (result == 0 && observer_ != nullptr) check_probe(area, pattern);
  std::string directory = directory_of(pattern);
  // "GAMES\" as typed: the heading's text, not the one the joins leave.
  if (start_.size() == directory.size() + 1 && start_.back() == '\\' &&
      start_.compare(0, directory.size(), directory) == 0) {
    directory = start_;
  }
  note_failure(directory);
  live_search* search = nullptr;
  for (live_search& live : searches_) {
    if (live.area == area || live.area == nullptr) search = &live;
    if (live.area == area) break;
  }
  if (search == nullptr) search = &searches_.emplace_back();
  search->area = result == 0 ? area : nullptr;
  search->directory = std::move(directory);
  std::size_t length = std::strlen(pattern);
  search->descent = length >= 3 && std::strcmp(pattern + length - 3, "*.*") == 0 &&
                    (attributes & attribute_directory) != 0;
  const std::size_t name_at = static_cast<std::size_t>(dos_name_part(pattern) - pattern);
  search->com_search = std::strcmp(pattern + name_at, "*.COM") == 0;
  search->prefix.assign(pattern, name_at);
  if (result == 0) check_delivery(*search, area);
  return result;
}

// The pair of a file whose details are gone by the time they are read is not listed.
int failure_watch::get_details(const char* path, find_record& record) {
  int result = drives_.get_details(path, record);
  if (result != 0) {
    report(path, std::string("cannot read file: ") + std::strerror(drives_.last_failure().error));
  }
  return result;
}

int failure_watch::find_next(dta_address area) {
  if (!pending_.empty()) flush_pending();  // rare: checked here, at every delivery
  int result = drives_.find_next(area);
  for (live_search& live : searches_) {
    if (live.area != area) continue;
    if (result == 0) {
      check_delivery(live, area);
    } else {
      live.area = nullptr;
    }
    break;
  }
  return result;
}
