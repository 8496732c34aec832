// The reads, the zeros and the inflate every container reader uses.
#include "platform/drives/container/container_io.h"

#include <climits>
#include <cstring>

#include "platform/base/compression_libraries.h"

bool read_exact(const source_ptr& source, std::uint64_t offset, void* buffer, std::size_t length) {
  return source->read(offset, buffer, length) == length;
}

std::size_t read_parent(const disk_image* parent, std::uint64_t offset, std::uint8_t* buffer,
                        std::size_t length) {
  std::size_t present = parent != nullptr ? clamp_length(offset, length, parent->size()) : 0;
  if (present > 0) {
    const std::size_t got = parent->read(offset, buffer, present);
    if (got < present) return got;
  }
  std::memset(buffer + present, 0, length - present);
  return length;
}

std::size_t inflate_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                         std::size_t output_length, bool raw) {
  // The readers that inflate refuse their image at open when zlib cannot be loaded.
  const zlib_calls* zlib = load_zlib();
  if (zlib == nullptr || input_length > UINT_MAX || output_length > UINT_MAX) return 0;
  z_stream stream{};
  if (zlib->inflate_init2(&stream, raw ? -15 : 15) != Z_OK) return 0;
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(input_length);
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(output_length);
  // The stored data may run on past the cluster (it fills whole sectors): a full output is
  // all that is asked, whether or not the stream ended there.
  zlib->inflate(&stream, Z_FINISH);
  const std::size_t made = output_length - stream.avail_out;
  zlib->inflate_end(&stream);
  return made;
}
