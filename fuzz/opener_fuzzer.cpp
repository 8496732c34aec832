// The one opener over a fuzzed file: whatever kind its bytes claim (a compression stream, a
// container, a FAT disk with or without GPT, a CD image or sheet, an archive), opening must end
// in a drive or a printable reason, and a drive must then be walked as a /S scan walks it with
// every listing bounded and the whole walk done within the per-input time and memory limits.
// The file has no siblings: whatever it names elsewhere is found nowhere.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/base/byte_source.h"
#include "platform/base/printable.h"
#include "platform/base/source_place.h"
#include "platform/kernel/dos_drive.h"
#include "platform/opener/opener.h"

namespace {

constexpr int max_directories = 4000;
// No directory of any drive holds more: a FAT directory ends at 65536 entries, and an
// archive's or CD's at far fewer records than the bytes that describe them.
constexpr std::size_t max_listing_entries = std::size_t{1} << 20;
constexpr std::size_t max_walk_entries = std::size_t{1} << 22;

// A place that holds nothing: an image naming a parent, a track or an extent finds none.
class empty_place : public source_place {
 public:
  bool open(const std::string&, placed_file&, std::string& reason) const override {
    reason = recorded_file_refusal;
    return false;
  }
  bool holds(const std::string&) const override { return false; }
};

struct walk_account {
  int directories_left = max_directories;
  std::size_t entries = 0;
};

void check_listing(const dos_listing& listing, walk_account& account) {
  FUZZ_CHECK(listing.entries.size() <= max_listing_entries);
  account.entries += listing.entries.size();
  FUZZ_CHECK(account.entries <= max_walk_entries);
  for (const dos_entry& entry : listing.entries) {
    FUZZ_CHECK(strnlen(entry.name, sizeof entry.name) < sizeof entry.name);
  }
}

// Opens every directory below `listing`, as a /S scan would, within the account.
void walk(dos_drive& drive, const listing_ptr& listing, int depth, walk_account& account) {
  if (listing == nullptr || depth > 60) return;
  check_listing(*listing, account);
  for (const dos_entry& entry : listing->entries) {
    if (!(entry.attribute & attribute_directory) || entry.name[0] == '.') continue;
    if (--account.directories_left < 0) return;
    walk(drive, open_component(drive, listing, entry.name), depth + 1, account);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  placed_file file;
  file.source = make_memory_source(std::vector<unsigned char>(data, data + size));
  file.place = std::make_shared<empty_place>();
  file.name = "FUZZ.IMG";
  opened_image result = open_image(file, 0);
  switch (result.status) {
    case open_status::opened: {
      FUZZ_CHECK(result.drive != nullptr);
      FUZZ_CHECK(!result.layers.empty() && result.layers.back() == result.kind);
      walk_account account;
      walk(*result.drive, result.drive->open_root(), 0, account);
      break;
    }
    case open_status::failed:
      FUZZ_CHECK(result.drive == nullptr);
      FUZZ_CHECK(!result.reason.empty());
      // What the mount error quotes is printable: no C0, DEL or C1 control.
      FUZZ_CHECK(printable_text(result.reason) == result.reason);
      break;
    case open_status::not_this_kind:
      // The table's last answer is always opened or failed.
      FUZZ_CHECK(false);
      break;
  }
  return 0;
}
