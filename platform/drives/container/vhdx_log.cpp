#include "platform/drives/container/vhdx_log.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/drives/container/crc32c.h"

namespace {

constexpr std::uint32_t page_bytes = 4096;
constexpr std::uint32_t entry_header_bytes = 64;
constexpr std::uint32_t descriptor_bytes = 32;
// The log's memory: no writer keeps a log this large, and the pages it sets are held in memory.
constexpr std::uint32_t max_log_bytes = 64 << 20;
constexpr std::size_t max_zero_pages = std::size_t{1} << 18;

// The pages the log writes, over the file: a page with no bytes reads as zeros.
class overlay_source final : public byte_source {
 public:
  overlay_source(source_ptr file, std::map<std::uint64_t, std::vector<std::uint8_t>> pages)
      : file_(std::move(file)), pages_(std::move(pages)) {
    size_ = file_->size();
    if (!pages_.empty()) size_ = std::max(size_, pages_.rbegin()->first + page_bytes);
  }
  std::uint64_t size() const override { return size_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    file_->will_need(offset, length);
  }

 private:
  source_ptr file_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> pages_;
  std::uint64_t size_;
};

std::size_t overlay_source::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  if (offset >= size_) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  for (std::size_t done = 0; done < length;) {
    const std::uint64_t at = offset + done;
    const std::uint64_t page = at - at % page_bytes;
    auto next = pages_.lower_bound(page);
    if (next != pages_.end() && next->first == page) {
      const std::size_t piece = std::min<std::uint64_t>(length - done, page + page_bytes - at);
      if (next->second.empty()) {
        std::memset(bytes + done, 0, piece);
      } else {
        std::memcpy(bytes + done, &next->second[at - page], piece);
      }
      done += piece;
      continue;
    }
    const std::uint64_t end = next == pages_.end() ? offset + length : next->first;
    const std::size_t piece = std::min<std::uint64_t>(length - done, end - at);
    // The log may have grown the file: what it does not hold reads as zeros.
    const std::size_t got = file_->read(at, bytes + done, piece);
    std::memset(bytes + done + got, 0, piece - got);
    done += piece;
  }
  return length;
}

struct log_entry {
  std::uint64_t position = 0;  // in the log
  std::uint32_t length = 0;
  std::uint32_t tail = 0;
  std::uint64_t sequence = 0;
  std::uint32_t descriptors = 0;
};

// Reads `length` bytes at `position` of the circular log.
bool read_log(const byte_source& file, const vhdx_log_place& place, std::uint64_t position,
              std::uint8_t* bytes, std::uint64_t length) {
  while (length > 0) {
    position %= place.length;
    const std::uint64_t piece = std::min<std::uint64_t>(length, place.length - position);
    if (file.read(place.offset + position, bytes, piece) != piece) return false;
    bytes += piece;
    length -= piece;
    position += piece;
  }
  return true;
}

// The entry whose header is at `position`, when its header is one of this log's.
bool entry_header(const byte_source& file, const vhdx_log_place& place, std::uint64_t position,
                  log_entry& entry) {
  std::uint8_t header[entry_header_bytes];
  if (!read_log(file, place, position, header, sizeof header)) return false;
  if (std::memcmp(header, "loge", 4) != 0 || std::memcmp(header + 32, place.guid, 16) != 0) {
    return false;
  }
  entry = {position, get_le32(header + 8), get_le32(header + 12), get_le64(header + 16),
           get_le32(header + 24)};
  const std::uint64_t header_pages =
      (entry_header_bytes + std::uint64_t{descriptor_bytes} * entry.descriptors + page_bytes - 1) /
      page_bytes;
  return entry.length >= page_bytes && entry.length % page_bytes == 0 &&
         entry.length <= place.length && entry.tail % page_bytes == 0 &&
         entry.tail < place.length && header_pages * page_bytes <= entry.length;
}

// Whether the whole entry passes its checksum; its bytes are left in `bytes`.
bool entry_checks(const byte_source& file, const vhdx_log_place& place, const log_entry& entry,
                  std::vector<std::uint8_t>& bytes) {
  bytes.resize(entry.length);
  if (!read_log(file, place, entry.position, bytes.data(), entry.length)) return false;
  return crc32c(bytes.data(), bytes.size(), 4) == get_le32(&bytes[4]);
}

// Applies the descriptors of one checked entry to `pages`; the reason when one is damaged.
std::string apply_entry(const log_entry& entry, const std::vector<std::uint8_t>& bytes,
                        std::map<std::uint64_t, std::vector<std::uint8_t>>& pages) {
  std::uint64_t data =
      (entry_header_bytes + std::uint64_t{descriptor_bytes} * entry.descriptors + page_bytes - 1) /
      page_bytes * page_bytes;
  for (std::uint32_t i = 0; i < entry.descriptors; ++i) {
    const std::uint8_t* at = &bytes[entry_header_bytes + std::size_t{descriptor_bytes} * i];
    const std::uint64_t target = get_le64(at + 16);
    if (get_le64(at + 24) != entry.sequence || target % page_bytes != 0) {
      return "VHDX image: log descriptor damaged";
    }
    if (std::memcmp(at, "zero", 4) == 0) {
      const std::uint64_t zeros = get_le64(at + 8);
      if (zeros % page_bytes != 0 || zeros / page_bytes > max_zero_pages - pages.size()) {
        return "VHDX image: log zeroes too much";
      }
      for (std::uint64_t page = 0; page < zeros / page_bytes; ++page) {
        pages[target + page * page_bytes].clear();
      }
      continue;
    }
    if (std::memcmp(at, "desc", 4) != 0 || data + page_bytes > bytes.size()) {
      return "VHDX image: log descriptor damaged";
    }
    const std::uint8_t* sector = &bytes[data];
    if (std::memcmp(sector, "data", 4) != 0 || get_le32(sector + 4) != entry.sequence >> 32 ||
        get_le32(sector + 4092) != (entry.sequence & 0xFFFFFFFFu)) {
      return "VHDX image: log data sector damaged";
    }
    std::vector<std::uint8_t>& page = pages[target];
    page.assign(page_bytes, 0);
    std::memcpy(page.data(), at + 8, 8);  // the leading bytes the data sector's header took
    std::memcpy(page.data() + 8, sector + 8, 4084);
    std::memcpy(page.data() + 4092, at + 4, 4);  // and the trailing ones
    data += page_bytes;
  }
  return "";
}

}  // namespace

std::string replay_vhdx_log(const source_ptr& file, const vhdx_log_place& place,
                            source_ptr& replayed) {
  replayed = file;
  static const std::uint8_t no_guid[16] = {};
  if (std::memcmp(place.guid, no_guid, 16) == 0) return "";
  if (place.length == 0 || place.length % page_bytes != 0 || place.length > max_log_bytes ||
      place.offset > file->size() || file->size() - place.offset < place.length) {
    return "VHDX image: log lies outside the file";
  }
  // The active sequence ends in the entry of the highest sequence number that checks.
  log_entry head;
  bool found = false, damaged = false;
  std::vector<std::uint8_t> bytes;
  for (std::uint64_t position = 0; position < place.length; position += page_bytes) {
    log_entry entry;
    if (!entry_header(*file, place, position, entry)) continue;
    if (found && entry.sequence <= head.sequence) continue;
    if (!entry_checks(*file, place, entry, bytes)) {
      damaged = true;
      continue;
    }
    head = entry;
    found = true;
  }
  if (!found) return damaged ? "VHDX image: log entry checksum wrong" : "";
  std::map<std::uint64_t, std::vector<std::uint8_t>> pages;
  std::uint64_t position = head.tail;
  log_entry entry;
  for (std::uint32_t step = 0; step <= place.length / page_bytes; ++step) {
    const std::uint64_t previous = entry.sequence;
    if (!entry_header(*file, place, position, entry) ||
        (step > 0 && entry.sequence != previous + 1)) {
      return "VHDX image: log sequence broken";
    }
    if (!entry_checks(*file, place, entry, bytes)) return "VHDX image: log entry checksum wrong";
    const std::string refusal = apply_entry(entry, bytes, pages);
    if (!refusal.empty()) return refusal;
    if (entry.sequence == head.sequence) {
      replayed = std::make_shared<overlay_source>(file, std::move(pages));
      return "";
    }
    if (entry.sequence > head.sequence) return "VHDX image: log sequence broken";
    position = (position + entry.length) % place.length;
  }
  return "VHDX image: log sequence broken";
}
