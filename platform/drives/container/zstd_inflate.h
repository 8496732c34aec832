// zstd streams, as qcow2 stores its zstd-compressed clusters: the frames fill the cluster,
// and the stored bytes may run on past them to a sector's end.
#pragma once

#include <cstddef>
#include <cstdint>

/// Decompresses the zstd frames at `input` into up to `output_length` bytes; returns how many
/// bytes it made before the output filled, the data ended or broke.
std::size_t zstd_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                      std::size_t output_length);
