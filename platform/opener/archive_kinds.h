// The opener's rows for what holds a drive's bytes in another form: a compression stream
// around any kind, and the archives the archive drive reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/opener/opener.h"

/// Whether `head` begins a gzip, bzip2, xz or zstd stream.
bool probe_compressed(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t size);
/// Inflates the stream into memory within the budget and opens what it holds.
open_status open_compressed_row(const placed_file& file, int partition, opened_image& result);

open_status open_zip_row(const placed_file& file, int partition, opened_image& result);

/// Whether `head` begins with the 7z signature.
bool probe_sevenzip(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t size);
open_status open_sevenzip_row(const placed_file& file, int partition, opened_image& result);

/// Whether `head` holds a tar header block whose checksum is right.
bool probe_tar(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t size);
open_status open_tar_row(const placed_file& file, int partition, opened_image& result);

open_status open_arj_row(const placed_file& file, int partition, opened_image& result);
open_status open_lha_row(const placed_file& file, int partition, opened_image& result);
open_status open_cab_row(const placed_file& file, int partition, opened_image& result);
