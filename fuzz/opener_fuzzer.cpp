// The one opener over a fuzzed file: whatever kind its bytes claim (a compression stream, a
// container, a FAT disk with or without GPT, a CD image or sheet, an archive), opening must end
// in a drive or a printable reason, and a drive must then be walked as a /S scan walks it with
// every listing bounded and the whole walk done within the per-input time and memory limits.
// The file has no siblings: whatever it names elsewhere is found nowhere. The first files at
// the root of an archive or CD are opened in turn as images, as a path into its members opens
// them (their siblings the place of what they name), as deep as such a path may go.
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
#include "platform/opener/members.h"
#include "platform/opener/opener.h"

namespace {

constexpr int max_directories = 4000;
// No directory of any drive holds more: a FAT directory ends at 65536 entries, and an
// archive's or CD's at far fewer records than the bytes that describe them.
constexpr std::size_t max_listing_entries = std::size_t{1} << 20;
constexpr std::size_t max_walk_entries = std::size_t{1} << 22;
// The members of one drive opened as images.
constexpr int members_per_drive = 3;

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

void check_opened(opened_image& result, int depth, walk_account& account);

// The first files at the root of `drive`, each opened as an image inside it.
void open_members(const std::shared_ptr<dos_drive>& drive, const listing_ptr& root, int depth,
                  walk_account& account) {
  if (root == nullptr) return;
  int left = members_per_drive;
  for (std::size_t i = 0; i < root->entries.size() && left > 0; ++i) {
    if (root->entries[i].attribute & (attribute_directory | attribute_volume)) continue;
    --left;
    placed_file member;
    std::string reason;
    if (!open_member_file(drive, root, i, member, reason)) {
      FUZZ_CHECK(printable_text(reason) == reason);
      continue;
    }
    opened_image inner = open_image(member, 0);
    check_opened(inner, depth, account);
  }
}

// An opened image walked, its members opened when it is an archive or CD; a refusal printable.
void check_opened(opened_image& result, int depth, walk_account& account) {
  switch (result.status) {
    case open_status::opened: {
      FUZZ_CHECK(result.drive != nullptr);
      FUZZ_CHECK(!result.layers.empty() && result.layers.back() == result.kind);
      const std::shared_ptr<dos_drive> drive = std::move(result.drive);
      const listing_ptr root = drive->open_root();
      walk(*drive, root, 0, account);
      if (result.kind != "fat" && depth < max_member_depth) {
        open_members(drive, root, depth + 1, account);
      }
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  placed_file file;
  file.source = make_memory_source(std::vector<unsigned char>(data, data + size));
  file.place = std::make_shared<empty_place>();
  file.name = "FUZZ.IMG";
  opened_image result = open_image(file, 0);
  walk_account account;
  check_opened(result, 0, account);
  return 0;
}
