// What an archive's headers say of one member, whatever the format: the common input from
// which the archive drive builds the tree an extraction in archive order would leave. Each
// format's reader fills these from headers alone; nothing is extracted to list a member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"

struct archive_record {
  std::string name;          // the path as stored, components separated by '/'
  bool utf8 = false;         // the name's bytes are UTF-8; otherwise code page 437
  bool directory = false;    // the member is a directory
  std::uint8_t attributes = 0;  // the DOS attribute byte, or one made from a Unix mode
  std::uint16_t date = 0;    // DOS date and time words
  std::uint16_t time = 0;
  std::uint64_t size = 0;    // uncompressed
  // Where the member's data is, for a member opened as an image: the offset in the archive of
  // its stored bytes, how many there are, and the format's own number of the method.
  std::uint64_t data_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint32_t method = 0;
  std::int32_t data_crc16 = -1;  // the CRC-16 the header keeps of the data, or -1 for none
};

struct archive_listing {
  std::vector<archive_record> records;  // in archive order
  const char* damage = nullptr;  // why the records end before the archive does, or nullptr
};

enum class archive_read { opened, not_this_kind, failed };
