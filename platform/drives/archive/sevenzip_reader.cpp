#include "platform/drives/archive/sevenzip_reader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/base/crc32.h"
#include "platform/base/dos_date.h"
#include "platform/dos_types.h"
#include "platform/drives/archive/sevenzip_format.h"

namespace {

constexpr std::uint64_t signature_bytes = 32;
// Headers beyond this are taken for damage: a million members take a fraction of it.
constexpr std::uint64_t largest_header = std::uint64_t{1} << 30;
constexpr int max_encoded_levels = 4;
constexpr std::size_t chunk = std::size_t{1} << 20;

struct filter_chain {
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  std::size_t count = 0;
  ~filter_chain() {
    for (std::size_t i = 0; i < count; ++i) std::free(filters[i].options);
  }
};

lzma_vli filter_of(const std::vector<std::uint8_t>& id) {
  const std::uint64_t value =
      get_be(id.data(), static_cast<int>(std::min<std::size_t>(id.size(), 8)));
  switch (id.size() == 0 ? 0 : value) {
    case 0x030101:
      return LZMA_FILTER_LZMA1EXT;
    case 0x21:
      return LZMA_FILTER_LZMA2;
    case 0x03030103:
      return LZMA_FILTER_X86;
    case 0x03030205:
      return LZMA_FILTER_POWERPC;
    case 0x03030401:
      return LZMA_FILTER_IA64;
    case 0x03030501:
      return LZMA_FILTER_ARM;
    case 0x03030701:
      return LZMA_FILTER_ARMTHUMB;
    case 0x03030805:
      return LZMA_FILTER_SPARC;
    case 0x0A:
      return LZMA_FILTER_ARM64;
    case 0x03:
      return LZMA_FILTER_DELTA;
    default:
      return LZMA_VLI_UNKNOWN;
  }
}

bool is_copy(const sevenzip_coder& coder) {
  return coder.id.size() == 1 && coder.id[0] == 0;
}

// The folder's coders from its output back to its packed input as liblzma's chain, which lists
// them in the order an encoder applies them. Only chains of one-in, one-out coders.
bool chain_of(const sevenzip_folder& folder, filter_chain& chain, std::string& reason) {
  const bool simple = std::all_of(folder.coders.begin(), folder.coders.end(), [](const auto& c) {
    return c.in_streams == 1 && c.out_streams == 1;
  });
  if (!simple || folder.packed.size() != 1 || folder.coders.size() > LZMA_FILTERS_MAX + 1) {
    reason = "unsupported compression method";
    return false;
  }
  std::uint64_t out = folder.unpack_sizes.size();
  for (std::uint64_t i = 0; i < folder.unpack_sizes.size(); ++i) {
    if (std::none_of(folder.binds.begin(), folder.binds.end(),
                     [&](const auto& bind) { return bind.second == i; })) {
      out = i;
    }
  }
  for (std::size_t step = 0; out < folder.coders.size() && step < folder.coders.size(); ++step) {
    const sevenzip_coder& coder = folder.coders[out];
    if (!is_copy(coder)) {
      if (coder.id.size() == 4 && get_be32(coder.id.data()) == 0x06F10701) {
        reason = "encrypted archive";
        return false;
      }
      const lzma_calls* lzma = load_lzma();
      if (lzma == nullptr) {
        reason = library_missing(compression_library::lzma);
        return false;
      }
      lzma_filter& filter = chain.filters[chain.count];
      filter = {filter_of(coder.id), nullptr};
      if (chain.count == LZMA_FILTERS_MAX || filter.id == LZMA_VLI_UNKNOWN ||
          lzma->properties_decode(&filter, nullptr, coder.properties.data(),
                                  coder.properties.size()) != LZMA_OK) {
        reason = "unsupported compression method";
        return false;
      }
      ++chain.count;
      if (filter.id == LZMA_FILTER_LZMA1EXT) {
        // Without an end mark, LZMA's end is its size: then the filters before it can flush.
        auto* options = static_cast<lzma_options_lzma*>(filter.options);
        options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        options->ext_size_low = static_cast<std::uint32_t>(folder.unpack_sizes[out]);
        options->ext_size_high = static_cast<std::uint32_t>(folder.unpack_sizes[out] >> 32);
      }
    }
    const auto bind = std::find_if(folder.binds.begin(), folder.binds.end(),
                                   [&](const auto& pair) { return pair.first == out; });
    if (bind == folder.binds.end()) {
      if (out != folder.packed[0]) break;
      chain.filters[chain.count] = {LZMA_VLI_UNKNOWN, nullptr};
      return true;
    }
    out = bind->second;
  }
  reason = "damaged header";
  return false;
}

struct folder_input {
  const byte_source& source;
  std::uint64_t offset;  // of the folder's packed stream
  std::uint64_t size;
};

// Bytes [skip, skip + length) of a folder stored as it is, appended to `out`.
bool read_stored(folder_input input, std::uint64_t skip, std::uint64_t length,
                 std::vector<std::uint8_t>& out, std::string& reason) {
  if (skip > input.size || length > input.size - skip) {
    reason = "member data ends early";
    return false;
  }
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(length));
  if (input.source.read(input.offset + skip, out.data() + start, length) == length) return true;
  reason = "member data ends early";
  return false;
}

// Bytes [skip, skip + length) of the folder's output, appended to `out`.
bool decode_folder(folder_input input, const sevenzip_folder& folder, std::uint64_t skip,
                   std::uint64_t length, std::vector<std::uint8_t>& out, std::string& reason) {
  filter_chain chain;
  if (!chain_of(folder, chain, reason)) return false;
  if (chain.count == 0) return read_stored(input, skip, length, out, reason);
  const lzma_calls& lzma = *load_lzma();  // chain_of made sure of it
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma.raw_decoder(&stream, chain.filters) != LZMA_OK) {
    reason = "unsupported compression method";
    return false;
  }
  // The sizes are the header's, not yet proven: room is made a chunk at a time as bytes come.
  out.reserve(out.size() + static_cast<std::size_t>(std::min<std::uint64_t>(length, 64 * chunk)));
  std::vector<std::uint8_t> in_bytes(
      std::min<std::uint64_t>(chunk, std::max<std::uint64_t>(input.size, 1)));
  std::vector<std::uint8_t> skipped(std::min<std::uint64_t>(chunk, skip));
  std::uint64_t read_at = 0, produced = 0;
  const std::uint64_t end = skip + length;
  lzma_ret result = LZMA_OK;
  while (produced < end) {
    if (stream.avail_in == 0 && read_at < input.size) {
      const std::size_t got = input.source.read(
          input.offset + read_at, in_bytes.data(),
          static_cast<std::size_t>(std::min<std::uint64_t>(in_bytes.size(), input.size - read_at)));
      if (got == 0) break;
      read_at += got;
      stream.next_in = in_bytes.data();
      stream.avail_in = got;
    }
    const bool skipping = produced < skip;
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(chunk, (skipping ? skip : end) - produced));
    const std::size_t held = out.size();
    if (!skipping) out.resize(held + room);
    stream.next_out = skipping ? skipped.data() : out.data() + held;
    stream.avail_out = room;
    result = lzma.code(&stream, read_at >= input.size ? LZMA_FINISH : LZMA_RUN);
    const std::size_t made = room - stream.avail_out;
    if (!skipping) out.resize(held + made);
    produced += made;
    if (result != LZMA_OK || (made == 0 && stream.avail_in == 0 && read_at >= input.size)) break;
  }
  lzma.end(&stream);
  if (produced >= end) return true;
  reason = result == LZMA_OK || result == LZMA_STREAM_END || result == LZMA_BUF_ERROR
               ? "member data ends early"
               : "damaged member data";
  return false;
}

// Where pack stream `index` starts in the archive, or false when the sizes run past it.
bool pack_offset(const sevenzip_streams& streams, std::uint64_t index, std::uint64_t limit,
                 std::uint64_t& offset) {
  offset = signature_bytes + streams.pack_position;
  if (offset < streams.pack_position || index >= streams.pack_sizes.size()) return false;
  for (std::uint64_t i = 0; i <= index; ++i) {
    const std::uint64_t size = streams.pack_sizes[i];
    if (offset > limit || size > limit - offset) return false;
    if (i < index) offset += size;
  }
  return true;
}

bool read_start(const byte_source& source, std::uint64_t& offset, std::uint64_t& size,
                std::uint32_t& crc, bool& is_7z, std::string& reason) {
  static const std::uint8_t magic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  std::uint8_t start[signature_bytes];
  is_7z = source.read(0, start, sizeof start) == sizeof start && std::memcmp(start, magic, 6) == 0;
  if (!is_7z) return false;
  if (crc32_of(start + 12, 20) != get_le32(start + 8)) {
    reason = "damaged start header";
    return false;
  }
  offset = get_le64(start + 12);
  size = get_le64(start + 20);
  crc = get_le32(start + 28);
  const std::uint64_t held = source.size() - signature_bytes;
  if (offset > held || size > held - offset || size > largest_header) {
    reason = "truncated archive";
    return false;
  }
  offset += signature_bytes;
  return true;
}

// The header, decoded from as many encoded levels as it has; false with `reason` set.
bool read_header(const byte_source& source, sevenzip_header& header, bool& is_7z,
                 std::string& reason) {
  std::uint64_t offset = 0, size = 0;
  std::uint32_t crc = 0;
  if (!read_start(source, offset, size, crc, is_7z, reason)) return false;
  if (size == 0) return true;  // an archive of nothing
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (source.read(offset, bytes.data(), bytes.size()) != bytes.size()) {
    reason = "truncated archive";
    return false;
  }
  if (crc32_of(bytes.data(), bytes.size()) != crc) {
    reason = "damaged header";
    return false;
  }
  for (int level = 0; level < max_encoded_levels && !bytes.empty() && bytes[0] == 0x17; ++level) {
    sevenzip_streams streams;
    if (!parse_encoded_header(bytes.data(), bytes.size(), streams, reason)) return false;
    const sevenzip_folder& folder = streams.folders[0];
    const std::uint64_t unpacked = folder_unpack_size(folder);
    std::uint64_t at = 0;
    if (!pack_offset(streams, folder.first_pack, source.size(), at) || unpacked > largest_header) {
      reason = "damaged header";
      return false;
    }
    std::vector<std::uint8_t> decoded;
    if (!decode_folder({source, at, streams.pack_sizes[folder.first_pack]}, folder, 0, unpacked,
                       decoded, reason)) {
      if (reason != "encrypted archive" && reason != "unsupported compression method" &&
          reason != library_missing(compression_library::lzma)) {
        reason = "damaged header";
      }
      return false;
    }
    bytes = std::move(decoded);
  }
  if (bytes.empty() || bytes[0] != 0x01) {
    reason = "damaged header";
    return false;
  }
  return parse_header(bytes.data(), bytes.size(), header, reason);
}

archive_record record_of(sevenzip_file& file) {
  archive_record record;
  record.name = std::move(file.name);
  record.utf8 = true;
  record.directory = file.directory;
  if (file.has_attributes) {
    record.attributes = static_cast<std::uint8_t>(file.attributes & 0xFF);
  } else {
    record.attributes = file.directory ? attribute_directory : attribute_archive;
  }
  // FILETIME counts 100 ns units from 1601; Unix time seconds from 1970.
  constexpr std::int64_t seconds_1601_to_1970 = 11644473600;
  const std::int64_t seconds =
      file.has_mtime ? static_cast<std::int64_t>(file.mtime / 10000000) - seconds_1601_to_1970 : 0;
  const dos_stamp stamp = dos_stamp_from_time(seconds);
  record.date = stamp.date;
  record.time = stamp.time;
  return record;
}

// Each file with data takes the next substream: its folder and where in the folder it lies.
struct placement {
  std::size_t folder = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::vector<placement> place_streams(const sevenzip_streams& streams) {
  std::vector<placement> places;
  std::size_t next = 0;
  for (std::size_t f = 0; f < streams.folders.size(); ++f) {
    std::uint64_t offset = 0;
    for (std::uint64_t k = 0; k < streams.folders[f].substreams; ++k, ++next) {
      const std::uint64_t size = streams.substream_sizes[next];
      places.push_back({f, offset, size});
      offset += size;
    }
  }
  return places;
}

}  // namespace

archive_read read_sevenzip(const byte_source& source, archive_listing& listing,
                           std::string& reason) {
  sevenzip_header header;
  bool is_7z = false;
  if (!read_header(source, header, is_7z, reason)) {
    return is_7z ? archive_read::failed : archive_read::not_this_kind;
  }
  const std::vector<placement> places = place_streams(header.streams);
  std::size_t next = 0;
  listing.records.clear();
  for (sevenzip_file& file : header.files) {
    const placement* place = file.has_stream ? &places[next++] : nullptr;
    if (file.anti) continue;
    archive_record record = record_of(file);
    if (place != nullptr) {
      const sevenzip_folder& folder = header.streams.folders[place->folder];
      record.size = place->size;
      std::uint64_t at = 0;
      if (pack_offset(header.streams, folder.first_pack, source.size(), at)) {
        record.data_offset = at;
        record.packed_size = header.streams.pack_sizes[folder.first_pack];
      }
      const auto& id = folder.coders.empty() ? std::vector<std::uint8_t>{} : folder.coders[0].id;
      record.method = static_cast<std::uint32_t>(
          get_be(id.data(), static_cast<int>(std::min<std::size_t>(id.size(), 4))));
    }
    listing.records.push_back(std::move(record));
  }
  return archive_read::opened;
}

source_ptr sevenzip_member(const byte_source& source, std::size_t index, std::uint64_t budget,
                           std::string& reason) {
  sevenzip_header header;
  bool is_7z = false;
  if (!read_header(source, header, is_7z, reason)) return nullptr;
  const std::vector<placement> places = place_streams(header.streams);
  std::size_t next = 0, listed = 0;
  for (const sevenzip_file& file : header.files) {
    const placement* place = file.has_stream ? &places[next++] : nullptr;
    if (file.anti || listed++ != index) continue;
    if (place == nullptr) return make_memory_source({});
    if (place->size > budget) {
      reason = "member of " + std::to_string(place->size) + " bytes, beyond the memory budget";
      return nullptr;
    }
    const sevenzip_folder& folder = header.streams.folders[place->folder];
    std::uint64_t at = 0;
    if (!pack_offset(header.streams, folder.first_pack, source.size(), at)) {
      reason = "truncated archive";
      return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    if (!decode_folder({source, at, header.streams.pack_sizes[folder.first_pack]}, folder,
                       place->offset, place->size, bytes, reason)) {
      return nullptr;
    }
    return make_memory_source(std::move(bytes));
  }
  reason = "no such member";
  return nullptr;
}
