#include "platform/drives/archive/sevenzip_format.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/cp437.h"

namespace {

enum property : std::uint64_t {
  k_end = 0x00,
  k_header = 0x01,
  k_archive_properties = 0x02,
  k_additional_streams = 0x03,
  k_main_streams = 0x04,
  k_files = 0x05,
  k_pack_info = 0x06,
  k_unpack_info = 0x07,
  k_substreams = 0x08,
  k_size = 0x09,
  k_crc = 0x0A,
  k_folder = 0x0B,
  k_unpack_size = 0x0C,
  k_unpack_streams = 0x0D,
  k_empty_stream = 0x0E,
  k_empty_file = 0x0F,
  k_anti = 0x10,
  k_name = 0x11,
  k_mtime = 0x14,
  k_attributes = 0x15,
};

// Coders and streams in one folder beyond these are no archive 7-Zip writes.
constexpr std::uint64_t max_coders = 64;
constexpr std::uint64_t max_coder_streams = 64;

// The header's bytes, read with every length checked; a read past the end leaves `ok` false
// and yields zeros, so a parse runs to its end and is refused once.
struct cursor {
  const std::uint8_t* at;
  std::size_t left;
  bool ok = true;

  std::uint8_t byte() {
    if (left == 0) {
      ok = false;
      return 0;
    }
    --left;
    return *at++;
  }
  // 7z's number: the leading one bits of the first byte count the bytes that follow.
  std::uint64_t number() {
    const std::uint8_t first = byte();
    std::uint64_t value = 0;
    std::uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        return value | (static_cast<std::uint64_t>(first & (mask - 1)) << (8 * i));
      }
      value |= static_cast<std::uint64_t>(byte()) << (8 * i);
      mask >>= 1;
    }
    return value;
  }
  // A count of items each taking at least `least_bytes` bytes of what is left.
  std::uint64_t count(double least_bytes = 1) {
    const std::uint64_t value = number();
    if (static_cast<double>(value) * least_bytes > static_cast<double>(left)) ok = false;
    return ok ? value : 0;
  }
  const std::uint8_t* take(std::uint64_t length) {
    if (length > left) {
      ok = false;
      left = 0;
      return nullptr;
    }
    const std::uint8_t* start = at;
    at += length;
    left -= static_cast<std::size_t>(length);
    return start;
  }
};

std::vector<bool> bits(cursor& in, std::uint64_t count) {
  std::vector<bool> set;
  if (count > static_cast<std::uint64_t>(in.left) * 8) {
    in.ok = false;
    return set;
  }
  set.resize(static_cast<std::size_t>(count));
  std::uint8_t current = 0;
  for (std::size_t i = 0; i < set.size(); ++i) {
    if (i % 8 == 0) current = in.byte();
    set[i] = (current & (0x80 >> (i % 8))) != 0;
  }
  return set;
}

// An "all defined" byte, then the bit vector when not all are.
std::vector<bool> defined_bits(cursor& in, std::uint64_t count) {
  if (in.byte() != 0) return std::vector<bool>(static_cast<std::size_t>(count), true);
  return bits(in, count);
}

void skip_digests(cursor& in, std::uint64_t count) {
  const std::vector<bool> defined = defined_bits(in, count);
  for (bool one : defined) {
    if (one) in.take(4);
  }
}

void read_pack_info(cursor& in, sevenzip_streams& streams) {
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

sevenzip_coder read_coder(cursor& in) {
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

void read_folder(cursor& in, sevenzip_folder& folder) {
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

void read_unpack_info(cursor& in, sevenzip_streams& streams) {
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
    const std::vector<bool> defined = defined_bits(in, count);
    for (std::size_t i = 0; i < defined.size(); ++i) {
      if (defined[i]) in.take(4);
      streams.folders[i].has_crc = defined[i];
    }
  }
}

// How many files' data the folders hold, and the size of each.
void read_substreams(cursor& in, sevenzip_streams& streams) {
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

void read_streams(cursor& in, sevenzip_streams& streams) {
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

// UTF-16LE names, each ended by a zero character, as UTF-8; an unpaired surrogate becomes
// U+FFFD, which no code page holds.
std::string utf8_name(cursor& in) {
  std::string name;
  for (;;) {
    const std::uint8_t* unit = in.take(2);
    if (unit == nullptr) return name;
    std::uint32_t character = get_le16(unit);
    if (character == 0) return name;
    if (character >= 0xD800 && character < 0xDC00 && in.left >= 2 && get_le16(in.at) >= 0xDC00 &&
        get_le16(in.at) < 0xE000) {
      character = 0x10000 + ((character - 0xD800) << 10) + (get_le16(in.take(2)) - 0xDC00);
    } else if (character >= 0xD800 && character < 0xE000) {
      character = 0xFFFD;
    }
    append_utf8(name, character);
  }
}

// A property of every file, stored for those its bit vector defines: `width` bytes each.
template <typename store>
void read_defined(cursor& in, std::vector<sevenzip_file>& files, std::size_t width, store keep) {
  const std::vector<bool> defined = defined_bits(in, files.size());
  if (in.byte() != 0) in.ok = false;  // kept in another stream: never written
  for (std::size_t i = 0; in.ok && i < defined.size(); ++i) {
    const std::uint8_t* value = defined[i] ? in.take(width) : nullptr;
    if (value != nullptr) keep(files[i], get_le(value, static_cast<int>(width)));
  }
}

void read_file_property(std::uint64_t type, cursor& in, std::vector<sevenzip_file>& files,
                        std::vector<bool>& empty_stream, std::vector<bool>& empty_file,
                        std::vector<bool>& anti) {
  const auto empties =
      static_cast<std::uint64_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
  if (type == k_empty_stream) {
    empty_stream = bits(in, files.size());
  } else if (type == k_empty_file) {
    empty_file = bits(in, empties);
  } else if (type == k_anti) {
    anti = bits(in, empties);
  } else if (type == k_name) {
    if (in.byte() != 0) in.ok = false;
    for (auto& file : files) file.name = utf8_name(in);
  } else if (type == k_mtime) {
    read_defined(in, files, 8, [](sevenzip_file& file, std::uint64_t value) {
      file.has_mtime = true;
      file.mtime = value;
    });
  } else if (type == k_attributes) {
    read_defined(in, files, 4, [](sevenzip_file& file, std::uint64_t value) {
      file.has_attributes = true;
      file.attributes = static_cast<std::uint32_t>(value);
    });
  }
}

void read_files(cursor& in, std::vector<sevenzip_file>& files) {
  // A file count beyond the bytes left to describe the files is damage, whatever it asks for.
  files.resize(static_cast<std::size_t>(in.count()));
  std::vector<bool> empty_stream(files.size()), empty_file, anti;
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    const std::uint64_t size = in.number();
    const std::uint8_t* data = in.take(size);
    if (data == nullptr) break;
    cursor property{data, static_cast<std::size_t>(size)};
    read_file_property(type, property, files, empty_stream, empty_file, anti);
    if (!property.ok) in.ok = false;
  }
  std::size_t empty_index = 0;
  // A damaged vector of empty streams is shorter than the files: those past it have streams.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i >= empty_stream.size() || !empty_stream[i]) continue;
    const bool is_empty_file = empty_index < empty_file.size() && empty_file[empty_index];
    files[i].has_stream = false;
    files[i].directory = !is_empty_file;
    files[i].anti = empty_index < anti.size() && anti[empty_index];
    ++empty_index;
  }
}

void skip_archive_properties(cursor& in) {
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    in.take(in.number());
  }
}

}  // namespace

std::uint64_t folder_unpack_size(const sevenzip_folder& folder) {
  for (std::size_t i = folder.unpack_sizes.size(); i-- > 0;) {
    const bool bound = std::any_of(folder.binds.begin(), folder.binds.end(),
                                   [&](const auto& bind) { return bind.second == i; });
    if (!bound) return folder.unpack_sizes[i];
  }
  return 0;
}

bool parse_encoded_header(const std::uint8_t* bytes, std::size_t size, sevenzip_streams& streams,
                          std::string& reason) {
  cursor in{bytes, size};
  in.byte();
  read_streams(in, streams);
  if (!in.ok || streams.folders.empty()) {
    reason = "damaged header";
    return false;
  }
  return true;
}

bool parse_header(const std::uint8_t* bytes, std::size_t size, sevenzip_header& header,
                  std::string& reason) {
  cursor in{bytes, size};
  in.byte();
  std::uint64_t type = in.number();
  if (type == k_archive_properties) {
    skip_archive_properties(in);
    type = in.number();
  }
  if (type == k_additional_streams) {
    reason = "additional header streams are not supported";
    return false;
  }
  if (type == k_main_streams) {
    read_streams(in, header.streams);
    type = in.number();
  }
  if (type == k_files) {
    read_files(in, header.files);
    type = in.number();
  }
  const auto with_data = static_cast<std::size_t>(
      std::count_if(header.files.begin(), header.files.end(),
                    [](const sevenzip_file& file) { return file.has_stream; }));
  if (!in.ok || type != k_end || with_data != header.streams.substream_sizes.size()) {
    reason = "damaged header";
    return false;
  }
  return true;
}
