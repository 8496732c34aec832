// The names a differencing image records for its parent: UTF-16 text written by Windows tools,
// turned into a path that can be looked for beside the child.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// `length` bytes of UTF-16 code units (little-endian unless `big_endian`) as UTF-8; a lone
/// odd byte at the end is dropped, and a surrogate (a character outside the BMP) reads as '?'.
/// With `to_nul` the text ends at the first NUL unit, else a NUL unit is kept as a NUL byte.
std::string utf16_as_utf8(const std::uint8_t* bytes, std::size_t length, bool big_endian,
                          bool to_nul);

/// A Windows path as a path here: each "\" becomes "/". An `absolute` one keeps only its file
/// name (its drive letter and folders mean nothing here); a relative one loses every leading
/// "./", being relative to the child's own folder.
std::string from_windows_path(std::string name, bool absolute);
