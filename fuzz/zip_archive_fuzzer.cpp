// The ZIP archive drive over fuzzed archives: the end records, the central directory and its
// names are all taken from the input. Whatever they hold, opening must end in one of its three
// answers, and the tree must keep the drive's promises: every name an 8.3 name, unique in its
// directory, dot entries first below the root, ".." back to the parent, and a whole run of the
// program over it ending as every run must.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_file.h"
#include "platform/base/file_io.h"
#include "platform/drives/archive/archive_drive.h"
#include "platform/drives/archive/archive_open.h"
#include "platform/kernel/dos_names.h"
#include "tests/harness/checked_run.h"

namespace {

constexpr int max_directories = 400;

std::unique_ptr<dos_drive> open_input(int archive) {
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  const int fd = dup(archive);
  const open_status result = open_zip_archive(make_file_source(fd, file_bytes(fd)), drive, reason);
  if (result != open_status::opened) {
    FUZZ_CHECK(drive == nullptr);
    FUZZ_CHECK((result == open_status::failed) == !reason.empty());
  }
  return drive;
}

void check_listing(const archive_drive& drive, const archive_directory& listing, bool root) {
  const auto& entries = listing.entries;
  FUZZ_CHECK(listing.nodes.size() == entries.size());
  const std::size_t first = root ? 0 : 2;
  if (!root) {
    FUZZ_CHECK(entries.size() >= 2);
    FUZZ_CHECK(std::strcmp(entries[0].name, ".") == 0 && std::strcmp(entries[1].name, "..") == 0);
  }
  for (std::size_t i = first; i < entries.size(); ++i) {
    FUZZ_CHECK(strnlen(entries[i].name, sizeof entries[i].name) < sizeof entries[i].name);
    FUZZ_CHECK(is_dos_name(entries[i].name));
    FUZZ_CHECK(find_entry(listing, entries[i].name) == static_cast<long>(i));
    FUZZ_CHECK((entries[i].attribute & attribute_volume) == 0);
    FUZZ_CHECK(!drive.stored_path(listing, i).empty());
  }
}

// Opens every directory of the tree, as a /S scan would.
void walk(archive_drive& drive, const listing_ptr& listing, bool root, int& budget) {
  check_listing(drive, dynamic_cast<const archive_directory&>(*listing), root);
  FUZZ_CHECK(open_component(drive, listing, "..") != nullptr);
  for (const dos_entry& entry : listing->entries) {
    if (!(entry.attribute & attribute_directory) || entry.name[0] == '.') continue;
    if (--budget < 0) return;
    listing_ptr child = open_component(drive, listing, entry.name);
    FUZZ_CHECK(child != nullptr);
    FUZZ_CHECK(open_component(drive, child, "..") == listing);
    walk(drive, child, false, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int archive = memory_file("zip_archive", data, size);
  if (std::unique_ptr<dos_drive> drive = open_input(archive)) {
    auto& zip = dynamic_cast<archive_drive&>(*drive);
    int budget = max_directories;
    walk(zip, zip.open_root(), true, budget);
    run_and_check_scans([archive] { return open_input(archive); });
  }
  close(archive);
  return 0;
}
