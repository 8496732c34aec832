// The structures of a 7z archive's header, as far as listing a member and decoding its folder
// need them, and the parser that fills them from the header's bytes. Every count and size is
// checked against the bytes that hold it before anything is kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sevenzip_coder {
  std::vector<std::uint8_t> id;
  std::uint64_t in_streams = 1;
  std::uint64_t out_streams = 1;
  std::vector<std::uint8_t> properties;
};

struct sevenzip_folder {
  std::vector<sevenzip_coder> coders;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> binds;  // in stream <- out stream
  std::vector<std::uint64_t> packed;                           // in streams fed by packs
  std::vector<std::uint64_t> unpack_sizes;                     // one an out stream
  std::uint64_t first_pack = 0;                                // the folder's first pack stream
  std::uint64_t substreams = 1;                                // files whose data it holds
  bool has_crc = false;  // its output's checksum is given with it
};

struct sevenzip_streams {
  std::uint64_t pack_position = 0;  // after the 32-byte signature header
  std::vector<std::uint64_t> pack_sizes;
  std::vector<sevenzip_folder> folders;
  std::vector<std::uint64_t> substream_sizes;  // in folder order
};

struct sevenzip_file {
  std::string name;  // UTF-8, converted from the stored UTF-16
  bool has_stream = true;
  bool directory = false;
  bool anti = false;  // a deletion marker of an update, not a member
  bool has_attributes = false;
  std::uint32_t attributes = 0;
  bool has_mtime = false;
  std::uint64_t mtime = 0;  // FILETIME: 100 ns units since 1601, UTC
};

struct sevenzip_header {
  sevenzip_streams streams;
  std::vector<sevenzip_file> files;
};

/// The size of the folder's final output: the out stream no other coder takes in.
std::uint64_t folder_unpack_size(const sevenzip_folder& folder);

/// Parses the streams info that follows an encoded-header mark (the first byte). False with
/// `reason` set.
bool parse_encoded_header(const std::uint8_t* bytes, std::size_t size, sevenzip_streams& streams,
                          std::string& reason);
/// Parses a plain header (its first byte the header mark). False with `reason` set.
bool parse_header(const std::uint8_t* bytes, std::size_t size, sevenzip_header& header,
                  std::string& reason);
