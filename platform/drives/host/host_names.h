// Host names (UTF-8) in their DOS form: code page 437, ASCII letters in upper case.
#pragma once

#include <cstddef>

/// The longest host name a directory entry can have.
inline constexpr std::size_t host_name_max = 255;

/// Writes the DOS form of the host name `name` (`length` bytes of UTF-8) into `out`, which has
/// room for `length` bytes: every character becomes its code page 437 byte and a-z become A-Z.
/// Returns the length written, or -1 when the name is not valid UTF-8 or holds a character code
/// page 437 lacks.
int host_name_to_dos(const char* name, std::size_t length, char* out);
