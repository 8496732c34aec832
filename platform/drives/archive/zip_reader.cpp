#include "platform/drives/archive/zip_reader.h"

#include "platform/base/byte_order.h"
#include "platform/base/compressed_stream.h"
#include "platform/dos_types.h"
#include "platform/drives/archive/zip_central.h"

namespace {

// The hosts whose external attributes hold a FAT attribute byte: MS-DOS and OS/2 FAT, OS/2
// HPFS, Windows NTFS and VFAT.
bool has_fat_attributes(std::uint16_t made_by) {
  const int host = made_by >> 8;
  return host == 0 || host == 6 || host == 10 || host == 14;
}

std::uint8_t attribute_of(const zip_record& record, bool directory) {
  if (has_fat_attributes(record.made_by)) return static_cast<std::uint8_t>(record.external & 0xFF);
  std::uint8_t attribute = directory ? attribute_directory : attribute_archive;
  const std::uint32_t mode = record.external >> 16;
  constexpr int unix_host = 3;
  if ((record.made_by >> 8) == unix_host && mode != 0 && (mode & 0200) == 0) {
    attribute |= attribute_read_only;
  }
  return attribute;
}

archive_record record_of(zip_record&& zip, std::uint64_t prefix) {
  constexpr std::uint16_t utf8_flag = 0x0800;
  archive_record record;
  // The name decides what a member is, whatever its directory bit says.
  record.directory = !zip.name.empty() && (zip.name.back() == '/' || zip.name.back() == '\\');
  record.attributes = attribute_of(zip, record.directory);
  record.name = std::move(zip.name);
  record.utf8 = (zip.flags & utf8_flag) != 0;
  record.date = zip.date;
  record.time = zip.time;
  record.size = zip.size;
  record.data_offset = prefix + zip.local_offset;
  record.packed_size = zip.packed_size;
  record.method = zip.method;
  return record;
}

}  // namespace

open_status read_zip(const byte_source& source, archive_listing& listing, std::string& reason) {
  zip_central central;
  const open_status status = read_zip_central(source, central, reason);
  if (status != open_status::opened) return status;
  listing.records.clear();
  listing.records.reserve(central.records.size());
  for (zip_record& record : central.records) {
    listing.records.push_back(record_of(std::move(record), central.prefix));
  }
  listing.damage = central.damage;
  return open_status::opened;
}

source_ptr open_zip_member(const source_ptr& source, const archive_record& record,
                           std::uint64_t budget, std::string& reason) {
  constexpr std::uint32_t local_signature = 0x04034b50;
  constexpr std::uint16_t encrypted_flag = 0x0001;
  std::uint8_t local[30];
  const std::uint64_t at = record.data_offset;
  if (source->read(at, local, sizeof local) != sizeof local ||
      get_le(local, 4) != local_signature) {
    reason = "damaged member: no local header";
    return nullptr;
  }
  if (get_le(local + 6, 2) & encrypted_flag) {
    reason = "encrypted member";
    return nullptr;
  }
  const std::uint64_t data = at + sizeof local + get_le(local + 26, 2) + get_le(local + 28, 2);
  if (data > source->size() || record.packed_size > source->size() - data) {
    reason = "damaged member: data runs past the archive";
    return nullptr;
  }
  if (record.size > budget) {
    reason = "member of " + std::to_string(record.size) + " bytes, beyond the memory budget";
    return nullptr;
  }
  constexpr std::uint16_t stored = 0, deflated = 8;
  if (record.method == stored && record.packed_size == record.size) {
    return make_window_source(source, data, record.size);
  }
  if (record.method == deflated) {
    return inflate_deflate(*source, data, record.packed_size, record.size, reason);
  }
  reason = "member compressed by method " + std::to_string(record.method) + ", not supported";
  return nullptr;
}
