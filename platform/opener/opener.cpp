#include "platform/opener/opener.h"

#include "platform/base/disk_image.h"
#include "platform/drives/archive/arj_reader.h"
#include "platform/drives/archive/cab_reader.h"
#include "platform/drives/archive/lha_reader.h"
#include "platform/drives/cd/alcohol_image.h"
#include "platform/drives/cd/cd_drive.h"
#include "platform/drives/cd/clonecd_sheet.h"
#include "platform/drives/cd/nero_image.h"
#include "platform/drives/container/chd_track.h"
#include "platform/drives/container/container_open.h"
#include "platform/drives/fat/fat_image.h"
#include "platform/drives/fat/fat_partitions.h"
#include "platform/opener/archive_kinds.h"

namespace {

constexpr const char* unknown_reason = "not a disk image, CD image or archive";
constexpr const char* no_partitions_reason = "a CD image or archive has no partitions";

// The FAT volume on `image`, the last layer of a disk.
open_status open_disk(std::unique_ptr<disk_image> image, int partition, opened_image& result) {
  const open_status status =
      find_fat_drive(std::move(image), partition, result.drive, result.reason, &result.partition);
  if (status == open_status::opened) {
    result.kind = "fat";
    result.layers.push_back("fat");
  }
  return status;
}

open_status unpartitioned(const char* kind, int partition, opened_image& result);

open_status open_container_row(const placed_file& file, int partition, opened_image& result) {
  std::unique_ptr<disk_image> image;
  switch (open_container(file, image, result.reason)) {
    case open_status::opened:
      break;
    case open_status::not_this_kind:
      return open_status::not_this_kind;
    case open_status::failed:
      return open_status::failed;
  }
  if (std::string(image->kind()) == chd_cd_kind) {
    // A CD in a CHD: its data track, read as the CD image of that track would be.
    result.layers.push_back("chd");
    const source_ptr track = std::move(image);
    const open_status status = open_cd_image(track, *file.place, result.drive, result.reason);
    if (status != open_status::opened) {
      if (status == open_status::not_this_kind)
        result.reason = "CHD image: the CD holds no ISO 9660 volume";
      return open_status::failed;
    }
    return unpartitioned("cd", partition, result);
  }
  result.layers.push_back(image->kind());
  return open_disk(std::move(image), partition, result);
}

open_status open_fat_row(const placed_file& file, int partition, opened_image& result) {
  const open_status status = open_disk(make_raw_image(file.source), partition, result);
  if (status != open_status::not_this_kind) return status;
  // A partition table of no FAT partition is a disk still, which the refusal says, should no
  // later kind claim the file.
  const std::string types = partition_types(*make_raw_image(file.source));
  if (!types.empty()) result.found = "disk image with no FAT partition (" + types + ")";
  return status;
}

// A drive of a kind without partitions, once opened.
open_status unpartitioned(const char* kind, int partition, opened_image& result) {
  if (partition != 0) {
    result.drive = nullptr;
    result.reason = no_partitions_reason;
    return open_status::failed;
  }
  result.kind = kind;
  result.layers.push_back(kind);
  return open_status::opened;
}

open_status open_cd_row(const placed_file& file, int partition, opened_image& result) {
  const open_status status = open_cd_image(file.source, *file.place, result.drive, result.reason);
  return status == open_status::opened ? unpartitioned("cd", partition, result) : status;
}

// A CD image reached through a sheet or footer of kind `sheet`: that layer, then the drive's.
open_status sheet_opened(open_status status, const char* sheet, int partition,
                         opened_image& result) {
  if (status != open_status::opened) return status;
  result.layers.push_back(sheet);
  return unpartitioned("cd", partition, result);
}

open_status open_ccd_row(const placed_file& file, int partition, opened_image& result) {
  return sheet_opened(open_clonecd_image(file, result.drive, result.reason), "ccd", partition,
                      result);
}

open_status open_nrg_row(const placed_file& file, int partition, opened_image& result) {
  return sheet_opened(open_nero_image(file.source, result.drive, result.reason), "nrg", partition,
                      result);
}

open_status open_mds_row(const placed_file& file, int partition, opened_image& result) {
  return sheet_opened(open_alcohol_image(file, result.drive, result.reason), "mds", partition,
                      result);
}

// In the order they are tried: a kind whose marks another's data may hold comes after it.
const drive_kind drive_kinds[] = {
    {"compressed", probe_compressed, open_compressed_row},
    {"container", nullptr, open_container_row},
    {"fat", nullptr, open_fat_row},
    {"nrg", nullptr, open_nrg_row},  // before cd: its first track may read as a bare ISO
    {"cd", nullptr, open_cd_row},
    {"ccd", nullptr, open_ccd_row},
    {"mds", nullptr, open_mds_row},
    {"zip", nullptr, open_zip_row},
    {"7z", probe_sevenzip, open_sevenzip_row},
    {"tar", probe_tar, open_tar_row},
    {"arj", probe_arj, open_arj_row},
    {"lha", probe_lha, open_lha_row},
    {"cab", probe_cab, open_cab_row},
};

}  // namespace

open_status open_nested(const placed_file& file, int partition, opened_image& result) {
  std::uint8_t head[probe_bytes];
  std::size_t head_bytes = 0;
  bool head_read = false;
  const std::uint64_t size = file.source->size();
  for (const drive_kind& kind : drive_kinds) {
    if (kind.probe != nullptr) {
      // Read once, and only when a probe asks.
      if (!head_read) head_bytes = file.source->read(0, head, sizeof head);
      head_read = true;
      if (!kind.probe(head, head_bytes, size)) continue;
    }
    result.status = kind.open(file, partition, result);
    if (result.status != open_status::not_this_kind) return result.status;
  }
  result.status = open_status::failed;
  result.reason = result.found.empty() ? unknown_reason : result.found;
  return result.status;
}

opened_image open_image(const placed_file& file, int partition) {
  opened_image result;
  open_nested(file, partition, result);
  return result;
}

bool holds_no_drive(const opened_image& result) {
  return result.status == open_status::failed && result.found.empty() &&
         result.reason == unknown_reason;
}

opened_image open_image_file(const std::string& path, int partition) {
  opened_image result;
  placed_file file;
  if (!open_host_file(path, file, result.reason)) {
    result.status = open_status::failed;
    return result;
  }
  if (file.source == nullptr) {
    result.status = open_status::failed;
    result.reason = unknown_reason;
    return result;
  }
  return open_image(file, partition);
}
