// Teledisk's "advanced compression": an LZSS stream (a 4096-byte window, matches of 3 to 60
// bytes) whose literals and match lengths are coded by one adaptive Huffman tree and whose
// match distances by a fixed code for their upper six bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/// Expands the stream `input` (`length` bytes, the whole of it) into `output`, which it
/// replaces. The stream has no end mark: it ends where its bytes do. False when it would make
/// more than `most` bytes (output then holds the first `most`).
bool teledisk_expand(const std::uint8_t* input, std::size_t length, std::size_t most,
                     std::vector<std::uint8_t>& output);
