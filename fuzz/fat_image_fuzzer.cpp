// The FAT image reader over fuzzed images: the partition table, the boot sector, the FAT and the
// directories are all taken from the input. Whatever they hold, opening the image and walking
// its whole tree must end, within bounds, with listings that keep the reader's promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_file.h"
#include "platform/drives/fat/fat_image.h"
#include "platform/kernel/drive_table.h"

namespace {

constexpr int max_depth = 12;
constexpr int max_directories = 400;

struct walk_budget {
  int directories = max_directories;
};

void check_listing(const dos_listing& listing) {
  FUZZ_CHECK(listing.entries.size() <= 65536);
  for (const dos_entry& entry : listing.entries) {
    FUZZ_CHECK(strnlen(entry.name, sizeof entry.name) < sizeof entry.name);
    // No name holding a control byte is listed: it would reach the terminal.
    for (const char* at = entry.name; *at != '\0'; ++at) {
      FUZZ_CHECK(static_cast<unsigned char>(*at) >= 0x20 && *at != 0x7F);
    }
    FUZZ_CHECK((entry.attribute & attribute_volume) == 0);
    FUZZ_CHECK(entry.size <= 0xFFFFFFFFu);
  }
}

// Opens every subdirectory below `listing`, as a /S scan would, and checks that ".." leads back.
void walk(dos_drive& drive, const listing_ptr& listing, int depth, walk_budget& budget) {
  check_listing(*listing);
  listing_ptr up = open_component(drive, listing, "..");
  FUZZ_CHECK(up != nullptr);
  if (depth >= max_depth) return;
  for (const dos_entry& entry : listing->entries) {
    if (!(entry.attribute & attribute_directory)) continue;
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    if (--budget.directories < 0) return;
    listing_ptr child = open_component(drive, listing, entry.name);
    if (child == nullptr) continue;
    FUZZ_CHECK(open_component(drive, child, "..") == listing);
    walk(drive, child, depth + 1, budget);
  }
}

// The searches the program makes at the root: every entry, the COM files and one probe each.
void search_root(std::unique_ptr<dos_drive> drive) {
  drive_table table;
  table.mount('A', std::move(drive));
  std::uint8_t all[dta_size] = {};
  std::uint8_t com[dta_size] = {};
  for (int found = table.find_first(all, "A:\\*.*", 0x16); found == 0;
       found = table.find_next(all)) {
  }
  for (int found = table.find_first(com, "A:\\*.COM", 0x06); found == 0;
       found = table.find_next(com)) {
    find_record record;
    dta_load(com, record);
    std::string twin = std::string("A:\\") + record.name;
    twin.replace(twin.size() - 3, 3, "EXE");
    std::uint8_t probe[dta_size] = {};
    table.find_first(probe, twin.c_str(), 0x06);
    table.get_attributes(twin.c_str());
  }
}

void try_partition(int image, int partition) {
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_descriptor(dup(image), partition, reason);
  if (drive == nullptr) {
    // One line that says what is wrong: a refusal, or what is wrong with the partition.
    FUZZ_CHECK(!reason.empty() && reason.find('\n') == std::string::npos);
    FUZZ_CHECK(reason == "not a FAT volume" || reason == "no such partition" ||
               reason.rfind("partition ", 0) == 0 || reason.rfind("no partition ", 0) == 0);
    return;
  }
  listing_ptr root = drive->open_root();
  if (root != nullptr) {
    FUZZ_CHECK(open_component(*drive, root, "..") != nullptr);
    walk_budget budget;
    walk(*drive, root, 0, budget);
  }
  search_root(std::move(drive));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int image = memory_file("fat_image", data, size);
  for (int partition : {0, 1, 2, 5, 6}) try_partition(image, partition);
  close(image);
  return 0;
}
