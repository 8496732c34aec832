// Opening an image as a CD drive. The image, and any file a cue sheet names, is only ever
// opened for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/printable.h"
#include "platform/drives/cd/cd_drive.h"
#include "platform/drives/cd/cue_sheet.h"

namespace {

constexpr std::uint64_t first_descriptor_sector = 16;
// A volume has a handful of descriptors; a long run of them is a damaged or crafted image.
constexpr int max_descriptors = 64;
constexpr std::uint8_t primary_type = 1;
constexpr std::uint8_t terminator_type = 255;
constexpr std::size_t root_record_offset = 156;

std::size_t read_at(int fd, std::uint64_t size, std::uint64_t offset, void* buffer,
                    std::size_t length) {
  if (offset >= size) return 0;
  if (length > size - offset) length = static_cast<std::size_t>(size - offset);
  std::size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd, static_cast<char*>(buffer) + done, length - done,
                        static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The size of a regular file or block device; false for anything else, which is never read.
bool readable_size(int fd, std::uint64_t& size) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) {
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
  }
  if (!S_ISBLK(status.st_mode)) return false;
  off_t end = lseek(fd, 0, SEEK_END);
  size = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  return true;
}

bool is_descriptor(const std::uint8_t* sector) {
  return std::memcmp(sector + 1, "CD001", 5) == 0;
}

// True when the file holds a volume descriptor at sector 16 as `layout` lays sectors out.
bool has_descriptor(int fd, std::uint64_t size, const cd_track_layout& layout) {
  std::uint8_t sector[cd_sector_bytes];
  const std::uint64_t offset =
      layout.start_bytes + first_descriptor_sector * layout.sector_bytes + layout.data_offset;
  return read_at(fd, size, offset, sector, sizeof sector) == sizeof sector && is_descriptor(sector);
}

// A plain image, or a raw one told by the sync pattern of its sector 16.
bool bare_layout(int fd, std::uint64_t size, cd_track_layout& layout) {
  layout = {0, cd_sector_bytes, 0};
  if (has_descriptor(fd, size, layout)) return true;
  std::uint8_t header[16];
  std::uint32_t data_offset = 0;
  if (read_at(fd, size, first_descriptor_sector * raw_sector_bytes, header, sizeof header) !=
          sizeof header ||
      !raw_sector_mode(header, data_offset)) {
    return false;
  }
  layout = {0, raw_sector_bytes, data_offset};
  return has_descriptor(fd, size, layout);
}

// Walks the volume descriptors to the primary one and opens the drive over its root.
cd_open open_volume(std::unique_ptr<cd_source> source, std::unique_ptr<dos_drive>& drive,
                    std::string& reason) {
  std::uint8_t sector[cd_sector_bytes];
  for (int i = 0; i < max_descriptors; ++i) {
    if (source->read(first_descriptor_sector + i, 1, sector) != 1 || !is_descriptor(sector)) break;
    if (sector[0] == terminator_type) break;
    if (sector[0] != primary_type) continue;
    if ((sector[128] | (sector[129] << 8)) != cd_sector_bytes) {
      reason = "logical block size is not 2048";
      return cd_open::failed;
    }
    const std::uint8_t* root = sector + root_record_offset;
    const cd_extent extent{
        static_cast<std::uint32_t>(root[2] | (root[3] << 8) | (root[4] << 16) |
                                   (std::uint32_t{root[5]} << 24)) +
            root[1],
        static_cast<std::uint32_t>(root[10] | (root[11] << 8) | (root[12] << 16) |
                                   (std::uint32_t{root[13]} << 24))};
    drive = cd_drive::open(std::move(source), extent, reason);
    return drive != nullptr ? cd_open::opened : cd_open::failed;
  }
  reason = "no primary volume descriptor";
  return cd_open::failed;
}

cd_open open_layout(int fd, std::uint64_t size, const cd_track_layout& layout,
                    std::unique_ptr<dos_drive>& drive, std::string& reason) {
  auto source = std::make_unique<cd_source>(make_raw_image(fd, size), layout);
  return open_volume(std::move(source), drive, reason);
}

// The cue's FILE, relative to the folder the cue sheet is in.
std::string beside(const char* cue_path, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  const char* slash = std::strrchr(cue_path, '/');
  if (slash == nullptr) return name;
  return std::string(cue_path, static_cast<std::size_t>(slash - cue_path + 1)) + name;
}

cd_open open_cue(const std::string& text, const char* path, std::unique_ptr<dos_drive>& drive,
                 std::string& reason) {
  cue_data_track track;
  if (!parse_cue(text, track, reason)) return cd_open::failed;
  const std::string named = "cue sheet names " + printable_text(track.file) + ": ";
  // Non-blocking, so that a fifo named by the sheet cannot stall the open.
  const int data =
      open(beside(path, track.file).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (data < 0) {
    reason = named + std::strerror(errno);
    return cd_open::failed;
  }
  std::uint64_t size = 0;
  if (!readable_size(data, size)) {
    close(data);
    reason = named + "not a regular file or block device";
    return cd_open::failed;
  }
  if (!has_descriptor(data, size, track.layout)) {
    close(data);
    reason = named + "no ISO 9660 volume in its data track";
    return cd_open::failed;
  }
  return open_layout(data, size, track.layout, drive, reason);
}

}  // namespace

cd_open open_cd_image(int fd, const char* path, std::unique_ptr<dos_drive>& drive,
                      std::string& reason) {
  std::uint64_t size = 0;
  if (!readable_size(fd, size)) return cd_open::not_cd;
  cd_track_layout layout;
  if (bare_layout(fd, size, layout)) {
    // The drive keeps a descriptor of its own, so that a failure leaves `fd` to the caller.
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      reason = std::strerror(errno);
      return cd_open::failed;
    }
    cd_open result = open_layout(own, size, layout, drive, reason);
    if (result == cd_open::opened) close(fd);
    return result;
  }
  if (size > max_cue_bytes) return cd_open::not_cd;
  std::string text(static_cast<std::size_t>(size), '\0');
  text.resize(read_at(fd, size, 0, text.data(), text.size()));
  if (!looks_like_cue(text)) return cd_open::not_cd;
  cd_open result = open_cue(text, path, drive, reason);
  if (result == cd_open::opened) close(fd);
  return result;
}
