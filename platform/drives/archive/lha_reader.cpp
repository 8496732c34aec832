#include "platform/drives/archive/lha_reader.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/archive/archive_fields.h"

namespace {

constexpr std::size_t level_offset = 20;
constexpr std::size_t common_bytes = 22;      // through the level byte and one more
constexpr std::size_t level2_fixed = 26;      // through the first extended header's size
constexpr std::size_t smallest_extended = 3;  // a type and the next size
// Far beyond any writer's names, attributes and comments; a chain longer than this is not
// read into memory.
constexpr std::size_t largest_level1_chain = 1024 * 1024;

constexpr unsigned char ext_common = 0x00;  // holds the level 2 header's CRC-16
constexpr unsigned char ext_file_name = 0x01;
constexpr unsigned char ext_directory = 0x02;
constexpr unsigned char ext_dos_attribute = 0x40;
constexpr unsigned char ext_large_sizes = 0x42;
constexpr unsigned char ext_unix_mode = 0x50;

// One header, whatever its level: the bytes of the fixed part and what its extended headers say.
struct lha_header {
  unsigned level = 0;
  std::vector<unsigned char> bytes;  // the base header (level 0/1) or the whole header (level 2)
  std::uint64_t data_offset = 0;
  std::uint64_t packed = 0;
  std::uint64_t size = 0;
  unsigned char os = 0;  // 0 when the header names no system
  std::string name;      // as stored, separators not yet made '/'
  std::string directory;
  int dos_attribute = -1;
  int unix_mode = -1;
  int header_crc_at = -1;  // where in `bytes` a level 2 header keeps its CRC-16, or -1
  std::uint16_t data_crc = 0;
};

bool method_shape(const unsigned char* at) {
  return at[0] == '-' && at[4] == '-';
}

bool probe_method(const unsigned char* at) {
  return method_shape(at) && at[1] == 'l' && (at[2] == 'h' || at[2] == 'z');
}

std::uint32_t method_number(const unsigned char* at) {
  if (std::memcmp(at, "-lhd-", 5) == 0 || std::memcmp(at, "-lz4-", 5) == 0) return lha_stored;
  if (std::memcmp(at, "-lzs-", 5) == 0) return lha_lzs;
  if (std::memcmp(at, "-lz5-", 5) == 0) return lha_lz5;
  if (at[1] == 'l' && at[2] == 'h' && at[3] >= '0' && at[3] <= '7') return at[3] - '0';
  return lha_other;
}

// Takes in what one extended header (`length` bytes from its type byte up to, not including,
// the next one's size) says.
void take_extended(const unsigned char* at, std::size_t length, std::size_t offset,
                   lha_header& header) {
  const unsigned char* data = at + 1;
  const std::size_t data_length = length - 1;
  const char* text = reinterpret_cast<const char*>(data);
  if (at[0] == ext_common && data_length >= 2) header.header_crc_at = static_cast<int>(offset + 1);
  if (at[0] == ext_file_name) header.name.assign(text, data_length);
  if (at[0] == ext_directory) header.directory.assign(text, data_length);
  if (at[0] == ext_dos_attribute && data_length >= 2) header.dos_attribute = data[0];
  if (at[0] == ext_unix_mode && data_length >= 2) header.unix_mode = get_le16(data);
  if (at[0] == ext_large_sizes && data_length >= 16) {
    header.packed = get_le64(data);
    header.size = get_le64(data + 8);
  }
}

// Walks the extended headers in `bytes` from `start`, the first of `first_size` bytes; false
// when one is too small or runs past the bytes. Bytes after the chain are padding.
bool take_extended_chain(const std::vector<unsigned char>& bytes, std::size_t start,
                         std::size_t first_size, lha_header& header) {
  std::size_t at = start;
  std::size_t size = first_size;
  while (size != 0) {
    if (size < smallest_extended || size > bytes.size() - at) return false;
    take_extended(bytes.data() + at, size - 2, at, header);
    at += size;
    size = get_le16(bytes.data() + at - 2);
  }
  return true;
}

// Reads a level 1 header's extended headers from the source, `first_size` bytes the first.
const char* read_level1_extended(const byte_source& source, std::uint64_t at,
                                 std::size_t first_size, std::vector<unsigned char>& chain) {
  std::size_t size = first_size;
  while (size != 0) {
    if (size < smallest_extended || chain.size() + size > largest_level1_chain) {
      return "header damaged";
    }
    const std::size_t old = chain.size();
    chain.resize(old + size);
    if (!read_exact(source, at + old, chain.data() + old, size)) return "archive truncated";
    size = get_le16(chain.data() + chain.size() - 2);
  }
  return nullptr;
}

const char* read_level01(const byte_source& source, std::uint64_t at, lha_header& header) {
  std::vector<unsigned char>& bytes = header.bytes;
  const std::size_t base = bytes[0] + 2u;
  const std::size_t name_length = bytes[21];
  const std::size_t fixed = common_bytes + name_length + 2 + (header.level == 1 ? 3 : 0);
  if (base < fixed) return "header damaged";
  bytes.resize(base);
  if (!read_exact(source, at, bytes.data(), base)) return "archive truncated";
  unsigned sum = 0;
  for (std::size_t i = 2; i < base; ++i) sum += bytes[i];
  if ((sum & 0xFF) != bytes[1]) return "header checksum wrong";
  header.name.assign(reinterpret_cast<const char*>(bytes.data()) + 22, name_length);
  header.packed = get_le32(bytes.data() + 7);
  header.size = get_le32(bytes.data() + 11);
  header.data_offset = at + base;
  header.data_crc = get_le16(bytes.data() + common_bytes + name_length);
  if (header.level == 0) {
    if (base > fixed) header.os = bytes[fixed];  // an extended area starts with its system
    return nullptr;
  }
  header.os = bytes[fixed - 3];
  std::vector<unsigned char> chain;
  const char* why =
      read_level1_extended(source, at + base, get_le16(bytes.data() + base - 2), chain);
  if (why != nullptr) return why;
  // The packed size counts the extended headers too.
  if (chain.size() > header.packed) return "header damaged";
  header.packed -= chain.size();
  header.data_offset += chain.size();
  if (!chain.empty() && !take_extended_chain(chain, 0, get_le16(bytes.data() + base - 2), header)) {
    return "header damaged";
  }
  return nullptr;
}

const char* read_level2(const byte_source& source, std::uint64_t at, lha_header& header) {
  std::vector<unsigned char>& bytes = header.bytes;
  const std::size_t total = get_le16(bytes.data());
  if (total < level2_fixed) return "header damaged";
  bytes.resize(total);
  if (!read_exact(source, at, bytes.data(), total)) return "archive truncated";
  header.packed = get_le32(bytes.data() + 7);
  header.size = get_le32(bytes.data() + 11);
  header.data_crc = get_le16(bytes.data() + 21);
  header.os = bytes[23];
  header.data_offset = at + total;
  if (!take_extended_chain(bytes, level2_fixed, get_le16(bytes.data() + 24), header)) {
    return "header damaged";
  }
  if (header.header_crc_at >= 0) {
    std::vector<unsigned char> zeroed = bytes;
    const auto crc_at = static_cast<std::size_t>(header.header_crc_at);
    zeroed[crc_at] = zeroed[crc_at + 1] = 0;
    if (crc16_of(zeroed.data(), zeroed.size()) != get_le16(bytes.data() + crc_at)) {
      return "header checksum wrong";
    }
  }
  return nullptr;
}

enum class header_result { ok, end, failed };

// Reads the header at `at` into `header`; `why` says what went wrong when it fails.
header_result read_header(const byte_source& source, std::uint64_t at, lha_header& header,
                          const char*& why) {
  header = {};
  header.bytes.resize(common_bytes);
  if (at >= source.size()) return header_result::end;
  if (source.read(at, header.bytes.data(), 1) != 1) {
    why = "archive truncated";
    return header_result::failed;
  }
  if (header.bytes[0] == 0) return header_result::end;
  if (!read_exact(source, at, header.bytes.data(), common_bytes)) {
    why = "archive truncated";
    return header_result::failed;
  }
  header.level = header.bytes[level_offset];
  if (!method_shape(header.bytes.data() + 2)) {
    why = "header damaged";
  } else if (header.level <= 1) {
    why = read_level01(source, at, header);
  } else if (header.level == 2) {
    why = read_level2(source, at, header);
  } else {
    why = "unsupported header level";
  }
  if (why == nullptr && header.packed > source.size() - header.data_offset) {
    why = "archive truncated";
  }
  return why == nullptr ? header_result::ok : header_result::failed;
}

// Systems that keep DOS attributes; 0 is a header that names none, which level 0 and 1 define
// as MS-DOS's.
bool dos_system(unsigned char os) {
  return os == 0 || os == 'M' || os == '2' || os == 'w' || os == 'W';
}

std::string joined_path(const lha_header& header) {
  const auto* directory = reinterpret_cast<const unsigned char*>(header.directory.data());
  const auto* name = reinterpret_cast<const unsigned char*>(header.name.data());
  std::string path = normalised_path(directory, header.directory.size(), true);
  std::string leaf = normalised_path(name, header.name.size(), false);
  if (!path.empty() && !leaf.empty()) path += '/';
  return path + leaf;
}

std::uint8_t record_attributes(const lha_header& header, bool directory) {
  if (dos_system(header.os)) {
    if (header.dos_attribute >= 0) {
      return attributes_from_dos(static_cast<std::uint8_t>(header.dos_attribute), directory);
    }
    if (header.level <= 1) return attributes_from_dos(header.bytes[19], directory);
  } else if (header.unix_mode >= 0) {
    return attributes_from_unix(static_cast<std::uint32_t>(header.unix_mode), directory);
  }
  return attributes_from_kind(directory);
}

void fill_record(const lha_header& header, const std::string& path, archive_record& record) {
  const unsigned char* bytes = header.bytes.data();
  record.name = path;
  record.directory = std::memcmp(bytes + 2, "-lhd-", 5) == 0;
  record.utf8 = header.os == 'U' && non_ascii_utf8(path);
  record.attributes = record_attributes(header, record.directory);
  const std::uint32_t stamp = get_le32(bytes + 15);
  set_stamp(stamp, header.level == 2, record);
  record.size = record.directory ? 0 : header.size;
  record.data_offset = header.data_offset;
  record.packed_size = header.packed;
  record.method = method_number(bytes + 2);
  if (!record.directory) record.data_crc16 = header.data_crc;
}

}  // namespace

bool probe_lha(const unsigned char* head, std::size_t n, std::uint64_t size) {
  if (n < common_bytes || size < common_bytes || !probe_method(head + 2)) return false;
  const unsigned level = head[level_offset];
  if (level <= 1) return head[0] + 2u >= common_bytes + head[21] + 2u;
  return level == 2 && get_le16(head) >= level2_fixed;
}

archive_read read_lha(const byte_source& source, archive_listing& listing, std::string& reason) {
  listing = {};
  unsigned char head[common_bytes];
  const std::size_t got = source.read(0, head, sizeof head);
  if (got < sizeof head && got >= 7 && probe_method(head + 2)) {
    reason = "archive truncated";
    return archive_read::failed;
  }
  if (got < sizeof head || !probe_lha(head, sizeof head, source.size())) {
    return archive_read::not_this_kind;
  }
  lha_header header;
  std::uint64_t at = 0;
  for (bool first = true;; first = false) {
    const char* why = nullptr;
    header_result result = read_header(source, at, header, why);
    if (result == header_result::end) break;
    if (result == header_result::failed) {
      if (first) {
        reason = why;
        return archive_read::failed;
      }
      listing.damage = why;
      break;
    }
    std::string path = joined_path(header);
    if (!path.empty()) {
      listing.records.emplace_back();
      fill_record(header, path, listing.records.back());
    }
    at = header.data_offset + header.packed;
  }
  return archive_read::opened;
}
