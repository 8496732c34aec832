// Opening an image as a FAT drive: raw, or in an emulator's container; the file is only ever
// opened for reading.
#include "platform/drives/fat/fat_image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/file_io.h"
#include "platform/drives/container/container_open.h"
#include "platform/drives/fat/fat_drive.h"
#include "platform/drives/fat/fat_partitions.h"

open_status find_fat_drive(std::unique_ptr<disk_image> image, int partition,
                           std::unique_ptr<dos_drive>& drive, std::string& reason, int* found) {
  fat_layout layout;
  std::string why = partition < 0 ? "no such partition" : "";
  switch (partition < 0 ? volume_search::no_partition
                        : locate_volume(*image, partition, layout, &why)) {
    case volume_search::found:
      if (found != nullptr) *found = layout.partition;
      drive = make_fat_drive(std::move(image), layout);
      return open_status::opened;
    case volume_search::no_partition:
    case volume_search::not_fat:
      break;
  }
  if (!why.empty()) {
    reason = why;
  } else if (std::strcmp(image->kind(), "raw") != 0) {
    reason = std::string(image->kind()) + " image holds no FAT volume";
  } else {
    return open_status::not_this_kind;
  }
  return open_status::failed;
}

namespace {

std::unique_ptr<dos_drive> open_fat_file(const placed_file& file, int partition,
                                         std::string& reason, int* found) {
  std::unique_ptr<disk_image> image;
  switch (open_container(file, image, reason)) {
    case open_status::opened:
      break;
    case open_status::not_this_kind:
      image = make_raw_image(file.source);
      break;
    case open_status::failed:
      return nullptr;
  }
  std::unique_ptr<dos_drive> drive;
  if (find_fat_drive(std::move(image), partition, drive, reason, found) ==
      open_status::not_this_kind) {
    reason = "not a FAT volume";
  }
  return drive;
}

}  // namespace

std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found) {
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    reason = std::strerror(errno != 0 && !S_ISDIR(status.st_mode) ? errno : EISDIR);
    close(fd);
    return nullptr;
  }
  placed_file file;
  file.source = make_file_source(fd, file_bytes(fd));
  file.place = make_host_place("");
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  return open_fat_file(file, partition, reason, found);
}

std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason,
                                          int* found) {
  placed_file file;
  if (!open_host_file(path, file, reason)) return nullptr;
  if (file.source == nullptr) {
    // A directory is refused as the system would refuse reading it; anything else holds no
    // disk's bytes.
    struct stat status;
    const bool directory = stat(path, &status) == 0 && S_ISDIR(status.st_mode);
    reason = directory ? std::strerror(EISDIR) : "not a FAT volume";
    return nullptr;
  }
  return open_fat_file(file, partition, reason, found);
}
