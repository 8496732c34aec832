// The container readers over fuzzed image files: headers, tables, descriptors and compressed
// data all come from the input. Whatever they hold, opening must end with an image or a
// reason, and reads must stay within their buffers, give the same bytes however they are cut,
// and end where the disk does.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/memory_file.h"
#include "platform/base/file_io.h"
#include "platform/drives/container/container_open.h"

namespace {

// A declared disk may be huge and all zeros: reading all of it would only measure memset.
constexpr std::uint64_t max_read_bytes = 4 << 20;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memory_file("container", data, size);
  placed_file file;
  file.source = make_file_source(fd, file_bytes(fd));
  // A folder that does not exist: names relative to the image find nothing.
  file.place = make_host_place("/nonexistent-twinspot-fuzz/");
  std::unique_ptr<disk_image> image;
  std::string reason;
  switch (open_container(file, image, reason)) {
    case container_open::opened:
      FUZZ_CHECK(image != nullptr);
      check_image(*image);
      return 0;
    case container_open::failed:
      FUZZ_CHECK(!reason.empty());
      for (char c : reason) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      break;
    case container_open::not_container:
      FUZZ_CHECK(image == nullptr);
      break;
  }
  return 0;
}
