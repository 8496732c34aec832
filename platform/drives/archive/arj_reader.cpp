#include "platform/drives/archive/arj_reader.h"

#include <algorithm>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/archive/archive_fields.h"

namespace {

constexpr unsigned char signature[2] = {0x60, 0xEA};
constexpr std::size_t largest_basic_header = 2600;
constexpr std::size_t smallest_first_header = 30;
// Self-extracting modules are tens of KiB; the main header follows the module.
constexpr std::uint64_t program_search_bytes = 512 * 1024;

constexpr std::uint8_t flag_garbled = 0x01;
constexpr std::uint8_t flag_volume = 0x04;
constexpr std::uint8_t flag_extfile = 0x08;

constexpr std::uint8_t type_binary = 0;
constexpr std::uint8_t type_text = 1;
constexpr std::uint8_t type_comment = 2;  // the main header's type
constexpr std::uint8_t type_directory = 3;

constexpr std::uint8_t host_msdos = 0;
constexpr std::uint8_t host_unix = 2;
constexpr std::uint8_t host_win95 = 10;
constexpr std::uint8_t host_win32 = 11;

enum class header_result { ok, end, truncated, bad_checksum, damaged };

struct arj_header {
  std::vector<unsigned char> basic;  // from first_hdr_size through the comment
  std::uint64_t after = 0;           // the first byte after its extended headers
};

const char* damage_reason(header_result result) {
  if (result == header_result::truncated) return "archive truncated";
  if (result == header_result::bad_checksum) return "header checksum wrong";
  return "header damaged";
}

// Skips the extended headers that follow a basic header (each with its CRC), ending after the
// zero size that closes them.
header_result skip_extended(const byte_source& source, std::uint64_t at, std::uint64_t& after) {
  for (;;) {
    unsigned char size_bytes[2];
    if (!read_exact(source, at, size_bytes, 2)) return header_result::truncated;
    std::uint16_t size = get_le16(size_bytes);
    at += 2;
    if (size == 0) break;
    at += size + 4u;
    if (at > source.size()) return header_result::truncated;
  }
  after = at;
  return header_result::ok;
}

header_result read_header(const byte_source& source, std::uint64_t offset, arj_header& header) {
  unsigned char start[4];
  if (!read_exact(source, offset, start, 4)) return header_result::truncated;
  if (start[0] != signature[0] || start[1] != signature[1]) return header_result::damaged;
  std::size_t size = get_le16(start + 2);
  if (size == 0) return header_result::end;
  if (size < smallest_first_header || size > largest_basic_header) return header_result::damaged;
  header.basic.resize(size + 4);
  if (!read_exact(source, offset + 4, header.basic.data(), size + 4)) {
    return header_result::truncated;
  }
  if (crc32_of(header.basic.data(), size) != get_le32(header.basic.data() + size)) {
    return header_result::bad_checksum;
  }
  header.basic.resize(size);
  std::size_t first_size = header.basic[0];
  if (first_size < smallest_first_header || first_size > size) return header_result::damaged;
  return skip_extended(source, offset + 4 + size + 4, header.after);
}

bool is_main(const arj_header& header) {
  return header.basic[6] == type_comment;
}

// The main header of a self-extracting program: the first signature whose header checks out.
bool find_in_program(const byte_source& source, std::uint64_t& found, arj_header& main) {
  const std::uint64_t limit = std::min<std::uint64_t>(source.size(), program_search_bytes);
  std::vector<unsigned char> window(64 * 1024 + 1);
  for (std::uint64_t base = 0; base + 1 < limit; base += window.size() - 1) {
    std::size_t got = source.read(base, window.data(), window.size());
    for (std::size_t i = 0; i + 1 < got && base + i < limit; ++i) {
      if (window[i] != signature[0] || window[i + 1] != signature[1]) continue;
      // A main header's size and type, where the window shows them, before its CRC is summed.
      if (i + 10 < got &&
          (get_le16(&window[i + 2]) > largest_basic_header || window[i + 10] != type_comment)) {
        continue;
      }
      if (read_header(source, base + i, main) == header_result::ok && is_main(main)) {
        found = base + i;
        return true;
      }
    }
    if (got < window.size()) break;
  }
  return false;
}

// The name's bytes: from the end of the fixed part to the first NUL, or false when none.
bool stored_name(const arj_header& header, std::string& name) {
  const std::size_t start = header.basic[0];
  for (std::size_t i = start; i < header.basic.size(); ++i) {
    if (header.basic[i] == 0) {
      name = normalised_path(header.basic.data() + start, i - start, false);
      return true;
    }
  }
  return false;
}

bool dos_host(std::uint8_t host) {
  return host == host_msdos || host == host_win95 || host == host_win32;
}

void fill_record(const arj_header& header, const std::string& name, archive_record& record) {
  const unsigned char* basic = header.basic.data();
  const std::uint8_t host = basic[3];
  const std::uint32_t stamp = get_le32(basic + 8);
  const std::uint16_t mode = get_le16(basic + 26);
  record.name = name;
  record.directory = basic[6] == type_directory;
  record.utf8 = host == host_unix && non_ascii_utf8(name);
  if (dos_host(host)) {
    record.attributes = attributes_from_dos(static_cast<std::uint8_t>(mode), record.directory);
  } else if (host == host_unix) {
    record.attributes = attributes_from_unix(mode, record.directory);
  } else {
    record.attributes = attributes_from_kind(record.directory);
  }
  set_stamp(stamp, host == host_unix, record);
  record.size = record.directory ? 0 : get_le32(basic + 16);
  record.data_offset = header.after;
  record.packed_size = get_le32(basic + 12);
  record.method = basic[5];
}

// The main header's 0x08 marks recovery data, not a continued member, so only a local header's
// counts as a volume's.
const char* refusal(std::uint8_t flags, bool main) {
  const std::uint8_t volume_flags = main ? flag_volume : flag_volume | flag_extfile;
  if (flags & flag_garbled) return "encrypted archive";
  if (flags & volume_flags) return "multi-volume archives are not supported";
  return nullptr;
}

// Reads the local headers from `at` on into `listing`; a refusal's reason, or nullptr.
const char* read_members(const byte_source& source, std::uint64_t at, archive_listing& listing) {
  arj_header header;
  for (;;) {
    header_result result = read_header(source, at, header);
    if (result == header_result::end) return nullptr;
    if (result != header_result::ok) {
      listing.damage = damage_reason(result);
      return nullptr;
    }
    if (const char* why = refusal(header.basic[4], false)) return why;
    const std::uint64_t packed = get_le32(header.basic.data() + 12);
    std::string name;
    if (!stored_name(header, name)) {
      listing.damage = "header damaged";
      return nullptr;
    }
    if (packed > source.size() - header.after) {
      listing.damage = "archive truncated";
      return nullptr;
    }
    const std::uint8_t type = header.basic[6];
    if (!name.empty() && (type == type_binary || type == type_text || type == type_directory)) {
      listing.records.emplace_back();
      fill_record(header, name, listing.records.back());
    }
    at = header.after + packed;
  }
}

}  // namespace

bool probe_arj(const unsigned char* head, std::size_t n, std::uint64_t size) {
  if (n < 2 || size < 4) return false;
  if (head[0] == signature[0] && head[1] == signature[1]) return true;
  return head[0] == 'M' && head[1] == 'Z';
}

archive_read read_arj(const byte_source& source, archive_listing& listing, std::string& reason) {
  listing = {};
  unsigned char head[2] = {0, 0};
  if (!read_exact(source, 0, head, 2)) return archive_read::not_this_kind;
  arj_header main;
  std::uint64_t main_at = 0;
  if (head[0] == signature[0] && head[1] == signature[1]) {
    header_result result = read_header(source, 0, main);
    if (result == header_result::end || (result == header_result::ok && !is_main(main))) {
      result = header_result::damaged;
    }
    if (result != header_result::ok) {
      reason = damage_reason(result);
      return archive_read::failed;
    }
  } else if (head[0] != 'M' || head[1] != 'Z' || !find_in_program(source, main_at, main)) {
    return archive_read::not_this_kind;
  }
  const char* why = refusal(main.basic[4], true);
  if (why == nullptr) why = read_members(source, main.after, listing);
  if (why != nullptr) {
    listing = {};
    reason = why;
    return archive_read::failed;
  }
  return archive_read::opened;
}
