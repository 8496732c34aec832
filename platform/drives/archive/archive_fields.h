// What the header readers of ARJ, LHA and CAB share: exact reads from a source, the checksums
// their headers carry, stored paths made '/'-separated, attributes made from a Unix mode, and
// the one 32-bit stamp ARJ and LHA keep in either of two forms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"
#include "platform/base/crc32.h"
#include "platform/drives/archive/archive_record.h"

inline constexpr std::uint8_t dos_read_only = 0x01;
inline constexpr std::uint8_t dos_directory = 0x10;
inline constexpr std::uint8_t dos_archive = 0x20;

/// True when all `length` bytes at `offset` lie in the source and were read into `buffer`.
bool read_exact(const byte_source& source, std::uint64_t offset, void* buffer, std::size_t length);

/// The CRC-16 (reflected 0xA001, starting at 0) of `length` bytes.
std::uint16_t crc16_of(const unsigned char* bytes, std::size_t length);

/// `length` stored path bytes with every '\\' and '/' (and 0xFF when `ff_separates`) made a
/// single '/', and none leading or trailing: "GAMES\\SUB\\" gives "GAMES/SUB".
std::string normalised_path(const unsigned char* bytes, std::size_t length, bool ff_separates);

/// True when the bytes hold a character outside ASCII and are valid UTF-8 throughout.
bool non_ascii_utf8(const std::string& bytes);

/// A stored DOS attribute byte with the directory bit taken from `directory`, as a
/// directory's extraction creates it whatever the byte said.
std::uint8_t attributes_from_dos(std::uint8_t stored, bool directory);
/// 0x10 for a directory, 0x20 for a file, plus read-only when `mode` gives the owner no write.
std::uint8_t attributes_from_unix(std::uint32_t mode, bool directory);
/// 0x10 for a directory, 0x20 for a file: what is left when a format keeps neither.
std::uint8_t attributes_from_kind(bool directory);

/// Sets `record`'s date and time from a stored stamp: seconds since 1970 when `unix_seconds`
/// (made local time, as DOS would show them), else a DOS date (high half) and time (low half).
void set_stamp(std::uint32_t stamp, bool unix_seconds, archive_record& record);
