// Reads of a file or block device by descriptor, for the file source and the host place: the
// only code that reads an image's bytes straight from the system.
#pragma once

#include <cstddef>
#include <cstdint>

/// Reads up to `length` bytes at `offset` of `fd`, going on after short reads; returns how many.
std::size_t read_at(int fd, std::uint64_t offset, void* buffer, std::size_t length);
/// The bytes a regular file or block device on `fd` holds; 0 for anything else.
std::uint64_t file_bytes(int fd);
