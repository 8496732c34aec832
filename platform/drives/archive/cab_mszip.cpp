#include "platform/drives/archive/cab_mszip.h"

#include <algorithm>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/drives/archive/archive_fields.h"
#include "platform/drives/archive/cab_reader.h"

namespace {

constexpr std::size_t block_fixed = 8;
constexpr std::size_t largest_block = 32 * 1024;  // what one block holds decompressed
constexpr std::size_t window = 32 * 1024;

// Inflates one block's `packed` bytes onto the end of `out`, with the window of what `out`
// already holds; a reason when the block does not give exactly `unpacked` bytes.
const char* inflate_block(std::vector<unsigned char>& packed, std::size_t unpacked,
                          std::vector<unsigned char>& out) {
  if (packed.size() < 2 || packed[0] != 'C' || packed[1] != 'K') {
    return "damaged data: block signature missing";
  }
  const zlib_calls& zlib = *load_zlib();  // cab_mszip_member made sure of it
  z_stream stream{};
  if (zlib.inflate_init2(&stream, -15) != Z_OK) return "out of memory";
  const std::size_t start = out.size();
  int result = Z_OK;
  if (start > 0) {
    const std::size_t keep = std::min(start, window);
    result =
        zlib.inflate_set_dictionary(&stream, out.data() + start - keep, static_cast<uInt>(keep));
  }
  out.resize(start + unpacked);
  stream.next_in = packed.data() + 2;
  stream.avail_in = static_cast<uInt>(packed.size() - 2);
  stream.next_out = out.data() + start;
  stream.avail_out = static_cast<uInt>(unpacked);
  if (result == Z_OK) result = zlib.inflate(&stream, Z_FINISH);
  const bool ended = result == Z_STREAM_END;
  const bool full = stream.avail_out == 0;
  zlib.inflate_end(&stream);
  if (!ended && !full) return "damaged data: block does not inflate";
  if (!full) return "damaged data: block shorter than its header says";
  if (!ended) return "damaged data: block longer than its header says";
  return nullptr;
}

}  // namespace

source_ptr cab_mszip_member(const byte_source& source, std::uint32_t index, std::uint64_t budget,
                            std::string& reason) {
  cab_place place;
  if (!cab_member_place(source, index, place, reason)) return nullptr;
  const std::uint64_t end = place.folder_offset + place.size;
  if (end > budget) {
    reason = "member too large to decode in memory";
    return nullptr;
  }
  if (!library_loads(compression_library::zlib)) {
    reason = library_missing(compression_library::zlib);
    return nullptr;
  }
  std::vector<unsigned char> out;
  std::vector<unsigned char> packed;
  std::uint64_t at = place.first_block;
  for (std::size_t i = 0; i < place.block_count && out.size() < end; ++i) {
    unsigned char fixed[block_fixed];
    if (!read_exact(source, at, fixed, sizeof fixed)) {
      reason = "archive truncated";
      return nullptr;
    }
    const std::size_t packed_size = get_le16(fixed + 4);
    const std::size_t unpacked = get_le16(fixed + 6);
    if (unpacked == 0 || unpacked > largest_block) {
      reason = "damaged data: block size out of range";
      return nullptr;
    }
    at += block_fixed + place.block_reserve;
    packed.resize(packed_size);
    if (!read_exact(source, at, packed.data(), packed.size())) {
      reason = "archive truncated";
      return nullptr;
    }
    at += packed_size;
    if (const char* why = inflate_block(packed, unpacked, out)) {
      reason = why;
      return nullptr;
    }
  }
  if (out.size() < end) {
    reason = "damaged data: folder ends before the member";
    return nullptr;
  }
  out.resize(static_cast<std::size_t>(end));
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(place.folder_offset));
  return make_memory_source(std::move(out));
}
