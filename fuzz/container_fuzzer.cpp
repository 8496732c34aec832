// The container readers over fuzzed image files: headers, tables, descriptors and compressed
// data all come from the input. Whatever they hold, opening must end with an image or a
// reason, and reads must stay within their buffers, give the same bytes however they are cut,
// and end where the disk does. A FAT volume found in the disk is then walked as a /S scan walks
// it, and the work that cost (the bytes inflated or fetched, the directories read) must stay
// within the drive's account: a layout that makes the reader inflate without end fails here,
// as it fails the per-input time and memory limits of fuzz/run.sh.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_file.h"
#include "platform/base/file_io.h"
#include "platform/base/printable.h"
#include "platform/drives/container/container_open.h"
#include "platform/drives/container/inflate_cache.h"
#include "platform/drives/fat/fat_image.h"

namespace {

// A declared disk may be huge and all zeros: reading all of it would only measure memset. The
// costly reads are the scan's, which the walk makes in full.
constexpr std::uint64_t max_read_bytes = 4 << 20;
constexpr int max_directories = 4000;
constexpr std::size_t chunks[] = {1, 511, 4099, 65537};

bool is_known_kind(const char* kind) {
  for (const char* known : {"raw", "vhd", "vhdx", "qcow2", "qed", "vmdk", "vdi", "parallels", "chd",
                            "chd-cd", "imd", "td0"}) {
    if (std::strcmp(kind, known) == 0) return true;
  }
  return false;
}

// Reads `length` bytes at `offset` whole, then in two parts, and checks that they agree.
void check_cut(const disk_image& image, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> whole(length), parts(length);
  const std::size_t got = image.read(offset, whole.data(), length);
  FUZZ_CHECK(got <= length);
  const std::size_t half = length / 2;
  const std::size_t first = image.read(offset, parts.data(), half);
  FUZZ_CHECK(first <= half);
  if (first < half) return;
  const std::size_t second = image.read(offset + half, parts.data() + half, length - half);
  FUZZ_CHECK(second <= length - half);
  const std::size_t both = half + second;
  const std::size_t common = std::min(got, both);
  FUZZ_CHECK(std::memcmp(whole.data(), parts.data(), common) == 0);
}

void read_through(const disk_image& image, std::size_t chunk) {
  const std::uint64_t end = std::min(image.size(), max_read_bytes);
  std::vector<std::uint8_t> buffer(chunk);
  for (std::uint64_t at = 0; at < end; at += chunk) {
    const std::size_t got = image.read(at, buffer.data(), chunk);
    FUZZ_CHECK(got <= chunk);
    FUZZ_CHECK(at + got <= image.size());
    if (got < chunk) return;
  }
}

void check_image(const disk_image& image) {
  FUZZ_CHECK(is_known_kind(image.kind()));
  for (std::size_t chunk : chunks) read_through(image, chunk);
  std::uint8_t byte = 0;
  FUZZ_CHECK(image.read(image.size(), &byte, 1) == 0);
  FUZZ_CHECK(image.read(UINT64_MAX, &byte, 1) == 0);
  const std::uint64_t tail = image.size() > 70000 ? image.size() - 70000 : 0;
  check_cut(image, tail, 70001);
  check_cut(image, image.size() / 3, 9000);
}

// Opens every directory below `listing`, as a /S scan would; counts them in `left`.
void walk(dos_drive& drive, const listing_ptr& listing, int depth, int& left) {
  if (listing == nullptr || depth > 60) return;
  for (const dos_entry& entry : listing->entries) {
    if (!(entry.attribute & attribute_directory) || entry.name[0] == '.') continue;
    if (--left < 0) return;
    walk(drive, open_component(drive, listing, entry.name), depth + 1, left);
  }
}

// The FAT volume the disk holds, walked; the work it cost within the account.
void check_scan_cost(std::unique_ptr<disk_image> image, const inflate_cache& cache) {
  std::unique_ptr<dos_drive> drive;
  std::string reason;
  if (find_fat_drive(std::move(image), 0, drive, reason, nullptr) == open_status::opened) {
    int left = max_directories;
    walk(*drive, drive->open_root(), 0, left);
  }
  // Every block made was allowed by what readers were given, the last one (which spends the
  // account) at most a grain or cluster beyond.
  constexpr std::uint64_t largest_block = std::uint64_t{64} << 20;
  FUZZ_CHECK(cache.made_bytes() <=
             inflate_cache::free_bytes +
                 inflate_cache::bytes_per_byte_read * cache.delivered_bytes() + largest_block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memory_file("container", data, size);
  placed_file file;
  file.source = make_file_source(fd, file_bytes(fd));
  // A folder that does not exist: names relative to the image find nothing.
  file.place = make_host_place("/nonexistent-twinspot-fuzz/");
  std::unique_ptr<disk_image> image;
  std::string reason;
  auto cache = std::make_shared<inflate_cache>();
  switch (open_container(file, image, reason, cache)) {
    case open_status::opened:
      FUZZ_CHECK(image != nullptr);
      check_image(*image);
      check_scan_cost(std::move(image), *cache);
      return 0;
    case open_status::failed:
      FUZZ_CHECK(!reason.empty());
      // What the mount error quotes is printable: no C0, DEL or C1 control.
      FUZZ_CHECK(printable_text(reason) == reason);
      break;
    case open_status::not_this_kind:
      FUZZ_CHECK(image == nullptr);
      break;
  }
  return 0;
}
