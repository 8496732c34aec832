#include "platform/drives/archive/sevenzip_format.h"

#include <algorithm>

#include "platform/base/byte_order.h"
#include "platform/base/cp437.h"
#include "platform/drives/archive/sevenzip_cursor.h"
#include "platform/drives/archive/sevenzip_streams.h"

namespace {

// UTF-16LE names, each ended by a zero character, as UTF-8; an unpaired surrogate becomes
// U+FFFD, which no code page holds.
std::string utf8_name(sevenzip_cursor& in) {
  // Most names are ASCII to their end: those are made in one step, the string sized once.
  std::size_t units = 0;
  bool ascii = true;
  for (; 2 * units + 2 <= in.left; ++units) {
    const std::uint8_t low = in.at[2 * units];
    const std::uint8_t high = in.at[2 * units + 1];
    if ((low | high) == 0) break;
    if (high != 0 || low >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii && 2 * units + 2 <= in.left) {
    std::string plain(units, '\0');
    for (std::size_t i = 0; i < units; ++i) plain[i] = static_cast<char>(in.at[2 * i]);
    in.take(2 * units + 2);
    return plain;
  }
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
void read_defined(sevenzip_cursor& in, std::vector<sevenzip_file>& files, std::size_t width,
                  store keep) {
  const std::vector<bool> defined = read_defined_bits(in, files.size());
  if (in.byte() != 0) in.ok = false;  // kept in another stream: never written
  for (std::size_t i = 0; in.ok && i < defined.size(); ++i) {
    const std::uint8_t* value = defined[i] ? in.take(width) : nullptr;
    if (value != nullptr) keep(files[i], get_le(value, static_cast<int>(width)));
  }
}

void read_file_property(std::uint64_t type, sevenzip_cursor& in, std::vector<sevenzip_file>& files,
                        std::vector<bool>& empty_stream, std::vector<bool>& empty_file,
                        std::vector<bool>& anti) {
  const auto empties =
      static_cast<std::uint64_t>(std::count(empty_stream.begin(), empty_stream.end(), true));
  if (type == k_empty_stream) {
    empty_stream = read_bits(in, files.size());
  } else if (type == k_empty_file) {
    empty_file = read_bits(in, empties);
  } else if (type == k_anti) {
    anti = read_bits(in, empties);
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

void read_files(sevenzip_cursor& in, std::vector<sevenzip_file>& files) {
  // A file count beyond the bytes left to describe the files is damage, whatever it asks for.
  files.resize(static_cast<std::size_t>(in.count()));
  std::vector<bool> empty_stream(files.size()), empty_file, anti;
  for (std::uint64_t type = in.number(); in.ok && type != k_end; type = in.number()) {
    const std::uint64_t size = in.number();
    const std::uint8_t* data = in.take(size);
    if (data == nullptr) break;
    sevenzip_cursor property{data, static_cast<std::size_t>(size)};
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

void skip_archive_properties(sevenzip_cursor& in) {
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
  sevenzip_cursor in{bytes, size};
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
  sevenzip_cursor in{bytes, size};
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
