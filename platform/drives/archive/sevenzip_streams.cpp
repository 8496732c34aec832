#include "platform/drives/archive/sevenzip_streams.h"

#include <cstdint>
#include <vector>

namespace {

// Coders and streams in one folder beyond these are no archive 7-Zip writes.
constexpr std::uint64_t max_coders = 64;
constexpr std::uint64_t max_coder_streams = 64;

void read_pack_info(sevenzip_cursor& in, sevenzip_streams& streams) {
  streams.pack_position = in.number();
  const std::uint64_t count = in.count();
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    if (type == k_size) {
      streams.pack_sizes.resize(static_cast<std::size_t>(count));
      for (auto& size : streams.pack_sizes) size = in.number();
    } else if (type == k_crc) {
      skip_digests(in, count);
    } else {
      in.ok = false;
    }
  }
  if (streams.pack_sizes.size() != count) in.ok = false;
}

sevenzip_coder read_coder(sevenzip_cursor& in) {
  sevenzip_coder coder;
  const std::uint8_t flags = in.byte();
  // Alternative methods (bit 7) were never written by any 7-Zip.
  if (flags & 0x80) in.ok = false;
  const std::size_t id_bytes = flags & 0x0F;
  if (const std::uint8_t* id = in.take(id_bytes)) coder.id.assign(id, id + id_bytes);
  if (flags & 0x10) {
    coder.in_streams = in.number();
    coder.out_streams = in.number();
  }
  if (flags & 0x20) {
    const std::uint64_t length = in.number();
    if (const std::uint8_t* properties = in.take(length)) {
      coder.properties.assign(properties, properties + length);
    }
  }
  return coder;
}

void read_folder(sevenzip_cursor& in, sevenzip_folder& folder) {
  const std::uint64_t coders = in.count();
  if (coders == 0 || coders > max_coders) in.ok = false;
  std::uint64_t ins = 0, outs = 0;
  for (std::uint64_t i = 0; in.ok && i < coders; ++i) {
    folder.coders.push_back(read_coder(in));
    ins += folder.coders.back().in_streams;
    outs += folder.coders.back().out_streams;
    if (ins > max_coder_streams || outs > max_coder_streams) in.ok = false;
  }
  if (!in.ok || outs == 0 || ins + 1 < outs) {
    in.ok = false;
    return;
  }
  std::vector<bool> bound(static_cast<std::size_t>(ins));
  for (std::uint64_t i = 0; i + 1 < outs; ++i) {
    const std::uint64_t in_index = in.number(), out_index = in.number();
    if (in_index >= ins || out_index >= outs) {
      in.ok = false;
      return;
    }
    bound[static_cast<std::size_t>(in_index)] = true;
    folder.binds.emplace_back(in_index, out_index);
  }
  const std::uint64_t packed = ins + 1 - outs;
  if (packed == 1) {
    // The one in stream no bind pair feeds.
    for (std::size_t i = 0; i < bound.size() && folder.packed.empty(); ++i) {
      if (!bound[i]) folder.packed.push_back(i);
    }
  } else {
    for (std::uint64_t i = 0; i < packed; ++i) folder.packed.push_back(in.number());
  }
  if (folder.packed.size() != packed) in.ok = false;
  folder.unpack_sizes.resize(static_cast<std::size_t>(outs));
}

void read_unpack_info(sevenzip_cursor& in, sevenzip_streams& streams) {
  if (in.number() != k_folder) in.ok = false;
  const std::uint64_t count = in.count(2);
  // Folders kept in another stream: no 7-Zip writes them.
  if (in.byte() != 0) in.ok = false;
  streams.folders.resize(static_cast<std::size_t>(count));
  std::uint64_t first_pack = 0;
  for (auto& folder : streams.folders) {
    if (!in.ok) return;
    read_folder(in, folder);
    folder.first_pack = first_pack;
    first_pack += folder.packed.size();
  }
  if (first_pack > streams.pack_sizes.size()) in.ok = false;
  if (in.number() != k_unpack_size) in.ok = false;
  for (auto& folder : streams.folders) {
    for (auto& size : folder.unpack_sizes) size = in.number();
  }
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    if (type != k_crc) {
      in.ok = false;
      break;
    }
    const std::vector<bool> defined = read_defined_bits(in, count);
    for (std::size_t i = 0; i < defined.size(); ++i) {
      if (defined[i]) in.take(4);
      streams.folders[i].has_crc = defined[i];
    }
  }
}

// How many files' data the folders hold, and the size of each.
void read_substreams(sevenzip_cursor& in, sevenzip_streams& streams) {
  std::uint64_t type = in.number();
  std::uint64_t total = 0;
  if (type == k_unpack_streams) {
    for (auto& folder : streams.folders) {
      folder.substreams = in.number();
      total += folder.substreams;
      // Every file whose data a folder holds has a name of two bytes at least further on.
      if (folder.substreams > in.left || total > in.left) in.ok = false;
    }
    type = in.number();
  }
  for (const auto& folder : streams.folders) {
    if (!in.ok || folder.substreams == 0) continue;
    const std::uint64_t whole = folder_unpack_size(folder);
    std::uint64_t sum = 0;
    for (std::uint64_t j = 0; type == k_size && j + 1 < folder.substreams; ++j) {
      const std::uint64_t size = in.number();
      if (size > whole - sum) in.ok = false;
      if (!in.ok) return;
      sum += size;
      streams.substream_sizes.push_back(size);
    }
    if (type != k_size && folder.substreams > 1) in.ok = false;
    streams.substream_sizes.push_back(whole - sum);
  }
  if (type == k_size) type = in.number();
  for (; in.ok && type != k_end; type = in.number()) {
    if (type != k_crc) {
      in.ok = false;
      break;
    }
    std::uint64_t unknown = 0;
    for (const auto& folder : streams.folders) {
      if (folder.substreams != 1 || !folder.has_crc) unknown += folder.substreams;
    }
    skip_digests(in, unknown);
  }
}

}  // namespace

void read_streams(sevenzip_cursor& in, sevenzip_streams& streams) {
  bool substreams = false;
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    if (type == k_pack_info) {
      read_pack_info(in, streams);
    } else if (type == k_unpack_info) {
      read_unpack_info(in, streams);
    } else if (type == k_substreams) {
      read_substreams(in, streams);
      substreams = true;
    } else {
      in.ok = false;
    }
  }
  if (!substreams) {
    for (const auto& folder : streams.folders) {
      streams.substream_sizes.push_back(folder_unpack_size(folder));
    }
  }
}
