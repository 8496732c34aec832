#include "app/host/service_watch.h"

#include <cstring>

#include "platform/kernel/listing_key.h"
#include "scan/limits.h"

namespace {

// The directory text the program joined a name to in `pattern`: the pattern up to its name,
// without the backslash the join added (it adds none after "\", "/" or ":", nor to an empty
// text). Into `directory`, whose room is kept from search to search.
void directory_of(const char* pattern, std::size_t name_at, std::string& directory) {
  directory.assign(pattern, name_at);
  if (directory.size() >= 2 && directory.back() == '\\' &&
      !ends_path_part(directory[directory.size() - 2])) {
    directory.pop_back();
  }
}

}  // namespace

// The area's own search, else a slot of one that ended, else a new one.
live_search& service_watch::search_of(dta_address area) {
  live_search* search = nullptr;
  for (live_search& live : searches_) {
    if (live.area == area || live.area == nullptr) search = &live;
    if (live.area == area) break;
  }
  return search != nullptr ? *search : searches_.emplace_back();
}

int service_watch::find_first(dta_address area, const char* pattern, unsigned attributes) {
  for (service_listener* listener : listeners_) listener->before_search(true);
  const int result = drives_.find_first(area, pattern, attributes);
  const search_failure failure = drives_.last_failure();
  live_search& search = search_of(area);
  search.area = result == 0 ? area : nullptr;
  const std::size_t name_at = static_cast<std::size_t>(dos_name_part(pattern) - pattern);
  directory_of(pattern, name_at, search.directory);
  // "GAMES\\" as typed: the heading's text, not the one the joins leave.
  if (start_.size() == search.directory.size() + 1 && start_.back() == '\\' &&
      start_.compare(0, search.directory.size(), search.directory) == 0) {
    search.directory = start_;
  }
  const std::size_t length = std::strlen(pattern);
  const std::size_t every = sizeof every_pattern - 1;
  search.descent = length >= every && std::strcmp(pattern + length - every, every_pattern) == 0 &&
                   (attributes & attribute_directory) != 0;
  search.com_search = std::strcmp(pattern + name_at, com_pattern) == 0;
  search.prefix.assign(pattern, name_at);
  // A listener may call back in only to read details, which adds no search: `search` stays.
  for (service_listener* listener : listeners_) {
    listener->search_started(search, pattern, result, failure);
  }
  if (result == 0) {
    for (service_listener* listener : listeners_) listener->delivered(search);
  }
  return result;
}

// live_of past the search found last.
live_search* service_watch::find_live(dta_address area) {
  for (std::size_t i = 0; i < searches_.size(); ++i) {
    if (searches_[i].area != area) continue;
    last_live_ = i;
    return &searches_[i];
  }
  return nullptr;
}

int service_watch::find_next(dta_address area) {
  for (service_listener* listener : listeners_) listener->before_search(false);
  const int result = drives_.find_next(area);
  live_search* live = live_of(area);
  if (live == nullptr) return result;
  if (result != 0) {
    live->area = nullptr;
  } else {
    for (service_listener* listener : listeners_) listener->delivered(*live);
  }
  return result;
}

int service_watch::get_details(const char* path, find_record& record) {
  const int result = drives_.get_details(path, record);
  const int error = result != 0 ? drives_.last_failure().error : 0;
  for (service_listener* listener : listeners_) listener->details_read(path, result, error);
  return result;
}
