// Opening an image file as a FAT drive: the file is only ever opened for reading.
#include "platform/drives/fat/fat_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/drives/fat/fat_drive.h"
#include "platform/drives/fat/fat_partitions.h"

std::unique_ptr<dos_drive> open_fat_descriptor(int fd, int partition, std::string& reason,
                                               int* found) {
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
  auto image = std::make_unique<image_file>(fd, size);
  fat_layout layout;
  std::string why = partition < 0 ? "no such partition" : "";
  switch (partition < 0 ? volume_search::no_partition
                        : locate_volume(*image, partition, layout, &why)) {
    case volume_search::found:
      if (found != nullptr) *found = layout.partition;
      return make_fat_drive(std::move(image), layout);
    case volume_search::no_partition:
    case volume_search::not_fat:
      if (!why.empty()) {
        reason = why;
        return nullptr;
      }
      break;
  }
  reason = "not a FAT volume";
  return nullptr;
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
  return open_fat_descriptor(fd, partition, reason, found);
}
