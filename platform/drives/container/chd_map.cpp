#include "platform/drives/container/chd_map.h"

#include <array>

#include "platform/base/byte_order.h"
#include "platform/drives/container/chd_huffman.h"

namespace {

// The map's codes beyond the stored kinds: runs of the last code, and copies and parent
// references given relative to the last ones.
enum map_code : std::uint32_t {
  run_short = 7,
  run_long = 8,
  self_same = 9,
  self_next = 10,
  parent_in_place = 11,
  parent_same = 12,
  parent_next = 13,
};

void put_be(std::uint8_t* at, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<std::uint8_t>(value);
}

// The first pass: each hunk's code, runs expanded.
bool read_codes(chd_bits& bits, std::uint64_t hunks, std::vector<std::uint8_t>& codes) {
  chd_huffman code(16, 8);
  if (!code.import_rle(bits)) return false;
  std::uint8_t last = 0;
  std::uint32_t repeat = 0;
  for (std::uint64_t hunk = 0; hunk < hunks; ++hunk) {
    if (repeat > 0) {
      codes[hunk] = last;
      --repeat;
      continue;
    }
    const std::uint32_t value = code.decode(bits);
    if (value == run_short) {
      repeat = 2 + code.decode(bits);
      codes[hunk] = last;
    } else if (value == run_long) {
      repeat = 2 + 16 + (code.decode(bits) << 4);
      repeat += code.decode(bits);
      codes[hunk] = last;
    } else {
      codes[hunk] = last = static_cast<std::uint8_t>(value);
    }
    if (bits.overflowed()) return false;
  }
  return true;
}

// Where the second pass stands: the next stored hunk's offset, the last copy and parent
// references.
struct map_state {
  std::uint64_t data;
  std::uint64_t last_self = 0;
  std::uint64_t last_parent = 0;
};

// The second pass over one hunk: its code's fields read, the relative codes made absolute.
bool decode_entry(std::uint8_t code, std::uint64_t hunk, chd_bits& bits,
                  const chd_geometry& geometry, const std::uint8_t* header, map_state& state,
                  chd_hunk& entry) {
  const int length_bits = header[12], self_bits = header[13], parent_bits = header[14];
  const std::uint64_t units_per_hunk = geometry.hunk_bytes / geometry.unit_bytes;
  entry = {static_cast<chd_storage>(code), 0, state.data, 0};
  if (code <= chd_plain) {
    entry.length = code == chd_plain ? geometry.hunk_bytes : bits.read(length_bits);
    state.data += entry.length;
    entry.crc = static_cast<std::uint16_t>(bits.read(16));
    return true;
  }
  switch (code) {
    case chd_self:
      state.last_self = bits.read(self_bits);
      break;
    case chd_parent:
      state.last_parent = bits.read(parent_bits);
      break;
    case self_next:
      ++state.last_self;
      break;
    case self_same:
      break;
    case parent_in_place:
      state.last_parent = hunk * units_per_hunk;
      break;
    case parent_next:
      state.last_parent += units_per_hunk;
      break;
    case parent_same:
      break;
    default:
      return false;
  }
  const bool copy = code == chd_self || code == self_next || code == self_same;
  entry = {copy ? chd_self : chd_parent, 0, copy ? state.last_self : state.last_parent, 0};
  return true;
}

std::string read_compressed(const byte_source& file, const chd_geometry& geometry,
                            std::vector<chd_hunk>& map) {
  std::uint8_t header[16];
  if (file.read(geometry.map_offset, header, sizeof header) != sizeof header) {
    return "CHD image: map cannot be read";
  }
  const std::uint32_t length = get_be32(header);
  std::uint64_t data = get_be(header + 4, 6);
  const std::uint16_t crc = static_cast<std::uint16_t>(get_be(header + 10, 2));
  if (length > file.size() || header[12] > 32 || header[13] > 32 || header[14] > 32) {
    return "CHD image: map damaged";
  }
  std::vector<std::uint8_t> packed(length);
  if (file.read(geometry.map_offset + 16, packed.data(), length) != length) {
    return "CHD image: map cannot be read";
  }
  chd_bits bits(packed.data(), packed.size());
  std::vector<std::uint8_t> codes(geometry.hunks);
  if (!read_codes(bits, geometry.hunks, codes)) return "CHD image: map damaged";
  // The map as 12-byte records, which its CRC is taken over.
  std::vector<std::uint8_t> raw(geometry.hunks * 12);
  map_state state{data};
  for (std::uint64_t hunk = 0; hunk < geometry.hunks; ++hunk) {
    chd_hunk entry{};
    if (!decode_entry(codes[hunk], hunk, bits, geometry, header, state, entry)) {
      return "CHD image: map damaged";
    }
    std::uint8_t* record = &raw[hunk * 12];
    record[0] = entry.storage;
    put_be(record + 1, entry.length, 3);
    put_be(record + 4, entry.offset, 6);
    put_be(record + 10, entry.crc, 2);
    map.push_back(entry);
  }
  if (bits.overflowed() || chd_crc16(raw.data(), raw.size()) != crc) {
    return "CHD image: map checksum wrong";
  }
  return "";
}

std::string read_plain(const byte_source& file, const chd_geometry& geometry,
                       std::vector<chd_hunk>& map) {
  std::vector<std::uint8_t> raw(geometry.hunks * 4);
  if (file.read(geometry.map_offset, raw.data(), raw.size()) != raw.size()) {
    return "CHD image: map cannot be read";
  }
  for (std::uint64_t hunk = 0; hunk < geometry.hunks; ++hunk) {
    const std::uint64_t at = std::uint64_t{get_be32(&raw[hunk * 4])} * geometry.hunk_bytes;
    map.push_back({at == 0 ? chd_zeros : chd_plain, geometry.hunk_bytes, at, 0});
  }
  return "";
}

}  // namespace

std::uint16_t chd_crc16(const std::uint8_t* bytes, std::size_t length) {
  // Table k moves the register past a byte followed by k zero bytes, so that eight bytes are
  // taken at once: the register folded into the first two, then eight lookups that need not
  // wait on each other.
  using crc_table = std::array<std::uint16_t, 256>;
  static const std::array<crc_table, 8> tables = [] {
    std::array<crc_table, 8> made{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t crc = i << 8;
      for (int bit = 0; bit < 8; ++bit) crc = crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1;
      made[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < made.size(); ++k) {
      for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint16_t before = made[k - 1][i];
        made[k][i] = static_cast<std::uint16_t>((before << 8) ^ made[0][before >> 8]);
      }
    }
    return made;
  }();
  std::uint16_t crc = 0xFFFF;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const std::uint8_t* b = bytes + i;
    const std::uint32_t x = crc ^ (b[0] << 8 | b[1]);
    crc = static_cast<std::uint16_t>(tables[7][x >> 8] ^ tables[6][x & 0xFF] ^ tables[5][b[2]] ^
                                     tables[4][b[3]] ^ tables[3][b[4]] ^ tables[2][b[5]] ^
                                     tables[1][b[6]] ^ tables[0][b[7]]);
  }
  for (; i < length; ++i)
    crc = static_cast<std::uint16_t>(crc << 8 ^ tables[0][(crc >> 8 ^ bytes[i]) & 0xFF]);
  return crc;
}

std::string read_chd_map(const byte_source& file, const chd_geometry& geometry,
                         std::vector<chd_hunk>& map) {
  map.clear();
  map.reserve(geometry.hunks);
  return geometry.compressed ? read_compressed(file, geometry, map)
                             : read_plain(file, geometry, map);
}
