// The CD image reader over fuzzed images: the volume descriptors, the root record and every
// directory record are taken from the input, laid out in 2048-byte or raw 2352-byte sectors.
// Whatever they hold, opening the image, walking its whole tree and running the program over
// it must end, within bounds, with listings DOS can name. The same bytes also go through the
// cue and CloneCD sheet readers as text, and the Nero and Alcohol track finders.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_file.h"
#include "platform/base/file_io.h"
#include "platform/drives/cd/alcohol_image.h"
#include "platform/drives/cd/cd_drive.h"
#include "platform/drives/cd/clonecd_sheet.h"
#include "platform/drives/cd/cue_sheet.h"
#include "platform/drives/cd/nero_image.h"
#include "platform/kernel/dos_names.h"
#include "tests/harness/checked_run.h"

namespace {

constexpr int max_depth = 12;
constexpr int max_directories = 400;
// Relative names in a fuzzed cue sheet lead nowhere.
constexpr const char* image_folder = "/nonexistent/";

void check_listing(const cd_drive& drive, const dos_listing& listing) {
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    const dos_entry& entry = listing.entries[i];
    FUZZ_CHECK(strnlen(entry.name, sizeof entry.name) < sizeof entry.name);
    const bool dot = std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0;
    FUZZ_CHECK(dot || is_dos_name(entry.name));
    FUZZ_CHECK((entry.attribute & ~0x13u) == 0);
    FUZZ_CHECK(((entry.attribute & 0x10) != 0) != ((entry.attribute & 0x01) != 0));
    FUZZ_CHECK(!drive.stored_path(listing, i).empty());
  }
}

void walk(cd_drive& drive, const listing_ptr& listing, int depth, int& budget) {
  check_listing(drive, *listing);
  FUZZ_CHECK(open_component(drive, listing, "..") != nullptr);
  FUZZ_CHECK(open_component(drive, listing, ".") == listing);
  if (depth >= max_depth) return;
  for (const dos_entry& entry : listing->entries) {
    if (!(entry.attribute & 0x10) || entry.name[0] == '.') continue;
    if (--budget < 0) return;
    listing_ptr child = open_component(drive, listing, entry.name);
    if (child == nullptr) continue;
    FUZZ_CHECK(open_component(drive, child, "..") == listing);
    walk(drive, child, depth + 1, budget);
  }
}

std::unique_ptr<dos_drive> open_copy(int image) {
  const int fd = dup(image);
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  const open_status result = open_cd_image(make_file_source(fd, file_bytes(fd)),
                                           *make_host_place(image_folder), drive, reason);
  FUZZ_CHECK((result == open_status::opened) == (drive != nullptr));
  FUZZ_CHECK((result == open_status::failed) == !reason.empty());
  return drive;
}

// The tracks the other formats find in the bytes lie in the file, in sectors the drive reads.
void find_tracks(int image, const std::string& text) {
  std::string reason;
  std::uint64_t start_sector = 0;
  if (clonecd_data_track(text, start_sector, reason)) FUZZ_CHECK(start_sector <= 100 * 60 * 75);
  const int fd = dup(image);
  const source_ptr bytes = make_file_source(fd, file_bytes(fd));
  cd_track_layout layout;
  if (nero_data_track(*bytes, layout, reason) == open_status::opened) {
    FUZZ_CHECK(layout.start_bytes < bytes->size());
    FUZZ_CHECK(layout.data_offset + cd_sector_bytes <= layout.sector_bytes);
  }
  std::uint64_t start_bytes = 0;
  std::uint32_t sector_bytes = 0;
  std::string name;
  if (alcohol_data_track(*bytes, start_bytes, sector_bytes, name, reason) == open_status::opened) {
    FUZZ_CHECK(!name.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cue_data_track track;
  std::string reason;
  if (parse_cue(std::string(reinterpret_cast<const char*>(data), size), track, reason)) {
    FUZZ_CHECK(track.layout.sector_bytes == 2048 || track.layout.sector_bytes == 2352);
  }
  int image = memory_file("cd_image", data, size);
  find_tracks(image, std::string(reinterpret_cast<const char*>(data), size));
  if (std::unique_ptr<dos_drive> drive = open_copy(image)) {
    auto& cd = dynamic_cast<cd_drive&>(*drive);
    int budget = max_directories;
    walk(cd, cd.open_root(), 0, budget);
    run_and_check_scans([image] { return open_copy(image); });
  }
  close(image);
  return 0;
}
