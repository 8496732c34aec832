#include "tests/container/vhdx_writer.h"

#include <cstring>

#include "platform/drives/container/crc32c.h"
#include "platform/drives/container/vhdx_metadata.h"
#include "tests/container/image_tools.h"
#include "tests/container/vhd_writer.h"

namespace {

constexpr std::size_t mib = 1 << 20;
constexpr std::size_t block_bytes = mib;
constexpr std::size_t sector_bytes = 512;
constexpr std::size_t chunk_ratio = (std::size_t{1} << 23) * sector_bytes / block_bytes;
constexpr std::size_t metadata_at = 2 * mib, bat_at = 3 * mib, data_at = 4 * mib;

void put_guid(std::string& bytes, std::size_t at, const char* text) {
  const std::vector<std::uint8_t> guid = guid_bytes(text);
  std::memcpy(&bytes[at], guid.data(), 16);
}

void seal(std::string& bytes, std::size_t at, std::size_t length) {
  const auto* start = reinterpret_cast<const std::uint8_t*>(&bytes[at]);
  put_le(bytes, at + 4, 4, crc32c(start, length, 4));
}

void write_headers(std::string& file, const std::string& log_guid) {
  for (std::size_t at : {64 * 1024, 128 * 1024}) {
    std::memcpy(&file[at], "head", 4);
    put_le(file, at + 8, 8, at == 64 * 1024 ? 1 : 2);
    std::memcpy(&file[at + 48], log_guid.data(), 16);
    put_le(file, at + 66, 2, 1);
    put_le(file, at + 68, 4, mib);
    put_le(file, at + 72, 8, mib);
    seal(file, at, 4096);
  }
}

void write_regions(std::string& file) {
  for (std::size_t at : {192 * 1024, 256 * 1024}) {
    std::memcpy(&file[at], "regi", 4);
    put_le(file, at + 8, 4, 2);
    put_guid(file, at + 16, "2DC27766-F623-4200-9D64-115E9BFD4A08");
    put_le(file, at + 32, 8, bat_at);
    put_le(file, at + 40, 4, mib);
    put_le(file, at + 44, 4, 1);
    put_guid(file, at + 48, "8B7CA206-4790-4B9A-B8FE-575F050F886E");
    put_le(file, at + 64, 8, metadata_at);
    put_le(file, at + 72, 4, mib);
    put_le(file, at + 76, 4, 1);
    seal(file, at, 64 * 1024);
  }
}

// The parent locator item: its type, then key-value pairs of UTF-16 text.
std::string locator(const std::string& relative_path) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"parent_linkage", "{00000000-0000-0000-0000-000000000000}"},
      {"relative_path", relative_path}};
  std::string item(20 + 12 * pairs.size(), '\0');
  put_guid(item, 0, "B04AEFB7-D19E-4A81-B789-25B8E9445913");
  put_le(item, 18, 2, pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::string key = utf16(pairs[i].first, false), value = utf16(pairs[i].second, false);
    put_le(item, 20 + 12 * i, 4, item.size());
    put_le(item, 28 + 12 * i, 2, key.size());
    item += key;
    put_le(item, 24 + 12 * i, 4, item.size());
    put_le(item, 30 + 12 * i, 2, value.size());
    item += value;
  }
  return item;
}

void write_metadata(std::string& file, std::uint64_t disk_bytes, const std::string& path) {
  const std::string parent = locator(path);
  struct item {
    const char* guid;
    std::string data;
  };
  std::string params(8, '\0'), size(8, '\0'), sector(4, '\0');
  put_le(params, 0, 4, block_bytes);
  put_le(params, 4, 4, 2);  // has a parent
  put_le(size, 0, 8, disk_bytes);
  put_le(sector, 0, 4, sector_bytes);
  const item items[] = {{"CAA16737-FA36-4D43-B3B6-33F0AA44E76B", params},
                        {"2FA54224-CD1B-4876-B211-5DBED83BF4B8", size},
                        {"8141BF1D-A96F-4709-BA47-F233A8FAAB5F", sector},
                        {"A8D35F2D-B30B-454D-ABF7-D3D84834AB0C", parent}};
  std::memcpy(&file[metadata_at], "metadata", 8);
  put_le(file, metadata_at + 10, 2, 4);
  std::size_t data = 64 * 1024;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t entry = metadata_at + 32 + 32 * i;
    put_guid(file, entry, items[i].guid);
    put_le(file, entry + 16, 4, data);
    put_le(file, entry + 20, 4, items[i].data.size());
    put_le(file, entry + 24, 4, 4);  // required
    file.replace(metadata_at + data, items[i].data.size(), items[i].data);
    data += 4096;
  }
}

}  // namespace

std::string differencing_vhdx(const std::string& parent, const std::string& child,
                              const std::string& relative_path) {
  std::string file(data_at + mib, '\0');  // the data area begins with the sector bitmap
  std::memcpy(&file[0], "vhdxfile", 8);
  write_headers(file, std::string(16, '\0'));
  write_regions(file);
  write_metadata(file, child.size(), relative_path);
  put_le(file, bat_at + 8 * chunk_ratio, 8, data_at | 6);
  const std::size_t blocks = (child.size() + block_bytes - 1) / block_bytes;
  for (std::size_t block = 0; block < blocks; ++block) {
    const std::size_t start = block * block_bytes;
    const std::string mine = child.substr(start, block_bytes);
    const std::string theirs = parent.substr(start, block_bytes);
    if (mine == theirs) continue;
    const std::size_t host = file.size();
    file += noise(block_bytes, static_cast<std::uint32_t>(block) + 100);
    bool every = true;
    for (std::size_t s = 0; s * sector_bytes < mine.size(); ++s) {
      const std::size_t at = s * sector_bytes;
      if (mine.compare(at, sector_bytes, theirs, at, sector_bytes) == 0) {
        every = false;
        continue;
      }
      file.replace(host + at, sector_bytes, mine, at, sector_bytes);
      const std::size_t bit = start / sector_bytes + s;
      file[data_at + bit / 8] = static_cast<char>(file[data_at + bit / 8] | (1 << (bit % 8)));
    }
    put_le(file, bat_at + 8 * block, 8, host | (every ? 6 : 7));
  }
  return file;
}

std::size_t log_offset(const std::string& vhdx) {
  const std::size_t current =
      get_le(vhdx, 64 * 1024 + 8, 8) > get_le(vhdx, 128 * 1024 + 8, 8) ? 64 * 1024 : 128 * 1024;
  return get_le(vhdx, current + 72, 8);
}

std::string with_log_entry(std::string vhdx, const std::vector<vhdx_log_write>& writes) {
  const std::string guid = noise(16, 77);
  const std::size_t at = log_offset(vhdx);
  const std::size_t length = 4096 * (1 + writes.size());
  std::string entry(length, '\0');
  std::memcpy(&entry[0], "loge", 4);
  put_le(entry, 8, 4, length);
  put_le(entry, 16, 8, 5);  // the sequence number
  put_le(entry, 24, 4, writes.size());
  std::memcpy(&entry[32], guid.data(), 16);
  put_le(entry, 56, 8, vhdx.size());
  std::size_t data = 4096;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::size_t descriptor = 64 + 32 * i;
    const std::string& page = writes[i].page;
    std::memcpy(&entry[descriptor], page.empty() ? "zero" : "desc", 4);
    put_le(entry, descriptor + 16, 8, writes[i].file_offset);
    put_le(entry, descriptor + 24, 8, 5);
    if (page.empty()) {
      put_le(entry, descriptor + 8, 8, 4096);
      continue;
    }
    entry.replace(descriptor + 4, 4, page, 4092, 4);
    entry.replace(descriptor + 8, 8, page, 0, 8);
    std::memcpy(&entry[data], "data", 4);
    entry.replace(data + 8, 4084, page, 8, 4084);
    put_le(entry, data + 4092, 4, 5);
    data += 4096;
  }
  entry.resize(data);
  put_le(entry, 8, 4, data);
  seal(entry, 0, entry.size());
  vhdx.replace(at, entry.size(), entry);
  for (std::size_t header : {64 * 1024, 128 * 1024}) {
    vhdx.replace(header + 48, 16, guid);
    seal(vhdx, header, 4096);
  }
  return vhdx;
}
