// The DOS program's fixed sizes and the names it builds, in one place: the program uses them,
// and the host side, which says what the program keeps quiet about, reads the same rules here
// instead of repeating them.
#pragma once

#include <cstddef>

/// Path texts live in buffers of this size: 112 characters and the terminator.
inline constexpr std::size_t path_size = 113;
/// The longest path text a buffer holds.
inline constexpr std::size_t longest_path = path_size - 1;

/// More DOS arguments than this (or none) bring up the help screen.
inline constexpr std::size_t max_arguments = 3;

/// The searches the program makes in each directory: its COM files, and every entry.
inline constexpr char com_pattern[] = "*.COM";
inline constexpr char every_pattern[] = "*.*";
/// The twin of NAME.COM is NAME with this extension in place of COM.
inline constexpr char twin_extension[] = "EXE";

/// True when joining a name to a directory text ending in `last` needs no backslash between:
/// after "\", "/" or ":" (and, the text being empty, nothing at all).
inline constexpr bool ends_path_part(char last) {
  return last == '\\' || last == '/' || last == ':';
}

/// The length of the join of a directory text of `directory_length` bytes ending in `last`
/// and a name of `name_length` bytes: a backslash between unless the text is empty or ends a
/// path part.
inline constexpr std::size_t joined_length(std::size_t directory_length, char last,
                                           std::size_t name_length) {
  const bool separator = directory_length > 0 && !ends_path_part(last);
  return directory_length + (separator ? 1 : 0) + name_length;
}
