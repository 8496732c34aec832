// The archive readers' record lists over fuzzed bytes, each reader in turn over the same input:
// 7z, tar, ARJ, LHA and CAB. Whatever the headers hold, a reader ends in one of its three
// answers, a refusal with a printable reason, and a list whose records are no more than the
// bytes that describe them and whose names are no longer than those bytes allow. A 7z header
// may itself be packed, so its records are bounded by what that header may unpack to.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/base/byte_source.h"
#include "platform/base/printable.h"
#include "platform/drives/archive/arj_reader.h"
#include "platform/drives/archive/cab_reader.h"
#include "platform/drives/archive/lha_reader.h"
#include "platform/drives/archive/sevenzip_reader.h"
#include "platform/drives/archive/tar_reader.h"

namespace {

using reader = archive_read (*)(const byte_source&, archive_listing&, std::string&);

// How far a packed 7z header may unpack, a byte of input at most this many of header.
constexpr std::uint64_t packed_header_ratio = 1100;

void check_listing(const archive_listing& listing, std::uint64_t describing_bytes) {
  FUZZ_CHECK(listing.records.size() <= describing_bytes);
  std::uint64_t name_bytes = 0;
  for (const archive_record& record : listing.records) {
    FUZZ_CHECK(record.name.size() <= describing_bytes);
    name_bytes += record.name.size();
  }
  // A name is stored once (7z's in UTF-16, which UTF-8 makes at most half as long again).
  FUZZ_CHECK(name_bytes <= describing_bytes * 2);
}

void check_reader(reader read, const byte_source& source, std::uint64_t describing_bytes) {
  archive_listing listing;
  std::string reason;
  switch (read(source, listing, reason)) {
    case archive_read::opened:
      check_listing(listing, describing_bytes);
      break;
    case archive_read::failed:
      FUZZ_CHECK(!reason.empty());
      FUZZ_CHECK(printable_text(reason) == reason);
      break;
    case archive_read::not_this_kind:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const source_ptr source = make_memory_source(std::vector<unsigned char>(data, data + size));
  const std::uint64_t bytes = size + 1;
  check_reader(read_tar, *source, bytes);
  check_reader(read_arj, *source, bytes);
  check_reader(read_lha, *source, bytes);
  check_reader(read_cab, *source, bytes);
  check_reader(read_sevenzip, *source, bytes * packed_header_ratio);
  return 0;
}
