#include "app/host/failure_report.h"

#include <cstdio>
#include <cstring>

#include "platform/base/cp437.h"
#include "platform/base/printable.h"
#include "platform/dta.h"
#include "platform/kernel/listing_key.h"
#include "scan/limits.h"

namespace {

// The length of the program's join of `directory` and `name`.
std::size_t joined_length(const std::string& directory, const char* name) {
  return ::joined_length(directory.size(), directory.empty() ? '\0' : directory.back(),
                         std::strlen(name));
}

std::string joined(const std::string& directory, const char* name) {
  std::string path = directory;
  if (!path.empty() && !ends_path_part(path.back())) path += '\\';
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

void failure_report::set_start(const std::string& text) {
  if (text.size() > longest_path) {
    report(text, "path too long");
  } else if (joined_length(text, com_pattern) > longest_path) {
    report(text, "path too long, not scanned");
  }
}

void failure_report::report(const std::string& path, const std::string& what) {
  say((path.empty() ? std::string(".") : printable_path(path)) + ": " + what);
}

void failure_report::say(const std::string& said) {
  // Whatever a line quotes from input (a drive's damage, a name) reaches no terminal raw.
  const std::string line = printable_text(said);
  failed_ = true;
  if (!said_.insert(line).second) return;
  if (held_ != nullptr) {
    held_->push_back(line);
    return;
  }
  std::fprintf(stderr, "twinspot: %s\n", line.c_str());
}

void failure_report::note_failure(const std::string& directory, const search_failure& failure) {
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
void failure_report::delivered(const live_search& search) {
  // Nearly every delivery is let go here, before its name is copied: no name of 12 characters
  // can overrun a directory text that leaves room for 13, and a descent enters directories only.
  if (!search.descent && search.directory.size() + 13 <= longest_path) return;
  if (search.descent && (search.area[dta_attribute_offset] & attribute_directory) == 0) return;
  check_lengths(search);
}

void failure_report::check_lengths(const live_search& search) {
  const dta_address area = search.area;
  char name[13];
  std::memcpy(name, area + dta_name_offset, 12);
  name[12] = '\0';
  if (!search.descent) {
    if (joined_length(search.directory, name) > longest_path) {
      report(joined(search.directory, name), "path too long, not scanned");
    }
    return;
  }
  if (is_dot_name(name)) return;
  std::size_t length = joined_length(search.directory, name);
  // Entered, the directory is searched as DIR\*.COM and DIR\*.*. It is said once the program
  // has gone on past it: a stack that runs out on entering it is the reason then.
  if (::joined_length(length, name[std::strlen(name) - 1], std::strlen(com_pattern)) >
      longest_path) {
    pending_ = joined(search.directory, name);
  }
}

void failure_report::flush_pending() {
  if (pending_.empty()) return;
  std::string path = std::move(pending_);
  pending_.clear();
  report(path, "path too long, not scanned");
}

void failure_report::before_search(bool first) {
  if (first || !pending_.empty()) flush_pending();  // rare at a delivery: checked there only then
}

void failure_report::search_started(const live_search& search, const char* /*pattern*/,
                                    int /*result*/, const search_failure& failure) {
  note_failure(search.directory, failure);
}

// The pair of a file whose details are gone by the time they are read is not listed.
void failure_report::details_read(const char* path, int result, int error) {
  if (result != 0) report(path, std::string("cannot read file: ") + std::strerror(error));
}
