// Compression streams (gzip, bzip2, xz, zstd) around an image or an archive, and the deflate
// data of a ZIP member: what they hold, inflated into memory within one budget. The content is
// told from the stream's own signature, never from a file name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/byte_source.h"

enum class stream_kind { none, gzip, bzip2, xz, zstd };

/// The compression stream `source` begins with, told from its signature; none when it is none.
stream_kind stream_kind_of(const byte_source& source);
/// The same for the first `length` bytes of a file, `head`.
stream_kind stream_kind_of(const std::uint8_t* head, std::size_t length);
/// "gzip", "bzip2", "xz" or "zstd"; "" for none.
const char* stream_name(stream_kind kind);

/// How many bytes a drive may hold inflated: 4 GiB, and never beyond what the machine has
/// available now (MemAvailable).
std::uint64_t inflate_budget();

/// The whole content of the `kind` stream that fills `source` (concatenated streams one after
/// another, as their tools read them), held in memory. nullptr with `reason` set when the
/// stream is damaged or truncated, or would hold more than `budget` bytes.
source_ptr decompress_stream(const byte_source& source, stream_kind kind, std::uint64_t budget,
                             std::string& reason);

/// The `size` bytes that the raw deflate data at [offset, offset + packed) of `source`
/// inflates to, held in memory; nullptr with `reason` set when the data is damaged, ends
/// early, or inflates to another size.
source_ptr inflate_deflate(const byte_source& source, std::uint64_t offset, std::uint64_t packed,
                           std::uint64_t size, std::string& reason);
