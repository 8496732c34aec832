// Opening an image file as a FAT drive: raw, or in an emulator's container; the file is only
// ever opened for reading.
#include "platform/drives/fat/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/container/disk_image.h"
#include "platform/drives/fat/fat_drive.h"
#include "platform/drives/fat/fat_partitions.h"

std::unique_ptr<dos_drive> open_fat_disk(std::unique_ptr<disk_image> image, int partition,
                                         std::string& reason, int* found) {
  fat_layout layout;
  std::string why = partition < 0 ? "no such partition" : "";
  switch (partition < 0 ? volume_search::no_partition
                        : locate_volume(*image, partition, layout, &why)) {
    case volume_search::found:
      if (found != nullptr) *found = layout.partition;
      return make_fat_drive(std::move(image), layout);
    case volume_search::no_partition:
    case volume_search::not_fat:
      break;
  }
  if (!why.empty()) {
    reason = why;
  } else if (std::strcmp(image->kind(), "raw") != 0) {
    reason = std::string(image->kind()) + " image holds no FAT volume";
  } else {
    reason = "not a FAT volume";
  }
  return nullptr;
}

namespace {

std::unique_ptr<dos_drive> open_fat_file(int fd, const char* path, int partition,
                                         std::string& reason, int* found) {
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    reason = std::strerror(errno != 0 && !S_ISDIR(status.st_mode) ? errno : EISDIR);
    close(fd);
    return nullptr;
  }
  std::uint64_t size = 0;
  if (S_ISREG(status.st_mode)) {
    size = static_cast<std::uint64_t>(status.st_size);
  } else if (S_ISBLK(status.st_mode)) {
    off_t end = lseek(fd, 0, SEEK_END);
    size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  std::unique_ptr<disk_image> image;
  switch (open_container(fd, path, image, reason)) {
    case container_open::opened:
      break;
    case container_open::not_container:
      image = make_raw_image(fd, size);
      break;
    case container_open::failed:
      close(fd);
      return nullptr;
  }
  return open_fat_disk(std::move(image), partition, reason, found);
}

}  // namespace

std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found) {
  return open_fat_file(fd, "", partition, reason, found);
}

std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason,
                                          int* found) {
  // Non-blocking, so that a fifo given by mistake cannot stall the open; reads of a regular
  // file or a disk are unaffected.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  return open_fat_file(fd, path, partition, reason, found);
}
