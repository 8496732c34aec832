// The codecs CHD images compress their hunks with: zlib (raw deflate), LZMA (raw, no end
// mark), Huffman and FLAC (the hunk read as 16-bit stereo samples), and for CDs the same
// applied to the sectors and their subcode apart, the sectors' sync and parity made again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// A codec's four-character tag as a number: 'z' 'l' 'i' 'b' for zlib.
constexpr std::uint32_t chd_tag(const char (&text)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

/// Whether hunks of `codec` can be read.
bool chd_codec_known(std::uint32_t codec);
/// Why a known `codec`'s hunks cannot be read for want of a compression library, or empty.
std::string chd_codec_library_missing(std::uint32_t codec);
/// Whether `codec` is one of a CD's (cdzl, cdlz, cdfl), whose hunks are 2448-byte frames.
bool chd_cd_codec(std::uint32_t codec);

/// Decompresses the `length` bytes at `input`, coded by `codec`, into all `hunk_bytes` bytes
/// of `output`; false when the data is damaged or makes less.
bool chd_decompress(std::uint32_t codec, const std::uint8_t* input, std::size_t length,
                    std::uint8_t* output, std::size_t hunk_bytes);
