#include "platform/drives/archive/zip_central.h"

#include <algorithm>
#include <cstring>

#include "platform/base/byte_order.h"

namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t central_signature = 0x02014b50;
// The archive extra data record stands where the central directory would when it is encrypted.
constexpr std::uint32_t archive_extra_signature = 0x08064b50;

constexpr std::size_t end_bytes = 22;
constexpr std::size_t max_comment_bytes = 65535;
constexpr std::size_t locator_bytes = 20;
constexpr std::size_t zip64_end_bytes = 56;
// A version 2 ZIP64 end record goes on with how the central directory is compressed and
// encrypted: method, two sizes, then the encryption algorithm.
constexpr std::size_t zip64_v2_bytes = zip64_end_bytes + 20;
constexpr std::size_t header_bytes = 46;
// At least the largest record: the fixed part and three lengths of up to 65535 bytes.
constexpr std::size_t window_bytes = 256 * 1024;

constexpr const char* split_reason = "split archives are not supported";
constexpr const char* outside_reason = "central directory outside the archive";
constexpr const char* encrypted_reason = "encrypted central directory";

// Reads up to `length` bytes at `offset` into `bytes`: fewer when the file ends first or cannot
// be read there.
std::size_t read_into(const byte_source& source, std::uint64_t offset, std::size_t length,
                      std::vector<std::uint8_t>& bytes) {
  bytes.resize(length);
  bytes.resize(source.read(offset, bytes.data(), length));
  return bytes.size();
}

std::uint32_t signature_at(const byte_source& source, std::uint64_t offset) {
  std::vector<std::uint8_t> bytes;
  if (read_into(source, offset, 4, bytes) < 4) return 0;
  return static_cast<std::uint32_t>(get_le(bytes.data(), 4));
}

// The fields of the end record (or of the ZIP64 end record, where there is one).
struct end_fields {
  std::uint64_t disk = 0;
  std::uint64_t central_disk = 0;
  std::uint64_t disk_entries = 0;
  std::uint64_t entries = 0;
  std::uint64_t central_bytes = 0;
  std::uint64_t central_offset = 0;
  std::uint64_t end_of_central = 0;  // where the end record (or ZIP64 end record) begins
};

// The end records in the file's last 64 KiB and a little whose comment reaches exactly to the
// end of the file, the last first. A comment may hold anything, an end record too, so more
// than one may qualify; the caller takes the first whose central directory is consistent.
std::vector<end_fields> find_end_records(const byte_source& source, std::uint64_t size) {
  std::vector<end_fields> found;
  if (size < end_bytes) return found;
  const std::size_t tail =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, end_bytes + max_comment_bytes));
  std::vector<std::uint8_t> bytes;
  const std::size_t got = read_into(source, size - tail, tail, bytes);
  if (got < tail) return found;
  // Most files a collection holds are no archive: the signature's first byte is looked for with
  // memrchr, not tried at every offset.
  for (std::size_t limit = got - end_bytes + 1; limit > 0;) {
    const void* mark = memrchr(bytes.data(), end_signature & 0xFF, limit);
    if (mark == nullptr) break;
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(mark) - bytes.data());
    limit = at;
    const std::uint8_t* record = bytes.data() + at;
    if (get_le(record, 4) != end_signature || get_le(record + 20, 2) != got - at - end_bytes) {
      continue;
    }
    end_fields fields;
    fields.disk = get_le(record + 4, 2);
    fields.central_disk = get_le(record + 6, 2);
    fields.disk_entries = get_le(record + 8, 2);
    fields.entries = get_le(record + 10, 2);
    fields.central_bytes = get_le(record + 12, 4);
    fields.central_offset = get_le(record + 16, 4);
    fields.end_of_central = size - tail + static_cast<std::uint64_t>(at);
    found.push_back(fields);
  }
  return found;
}

// True when a version 2 ZIP64 end record says the central directory is compressed or
// encrypted, which only the encrypting archivers do.
bool is_encrypted_v2(const std::vector<std::uint8_t>& record) {
  if (record.size() < zip64_v2_bytes) return false;
  const std::uint8_t* at = record.data();
  if (get_le(at + 4, 8) < zip64_v2_bytes - 12 || (get_le(at + 14, 2) & 0xFF) < 62) return false;
  return get_le(at + 56, 2) != 0 || get_le(at + 74, 2) != 0;
}

// Takes the fields of the ZIP64 end record when a locator stands just before the end record.
open_status read_zip64_end(const byte_source& source, end_fields& fields, std::string& reason) {
  if (fields.end_of_central < locator_bytes) return open_status::opened;
  const std::uint64_t locator_at = fields.end_of_central - locator_bytes;
  std::vector<std::uint8_t> locator;
  if (read_into(source, locator_at, locator_bytes, locator) < locator_bytes ||
      get_le(locator.data(), 4) != zip64_locator_signature) {
    return open_status::opened;
  }
  if (get_le(locator.data() + 4, 4) != 0 || get_le(locator.data() + 16, 4) > 1) {
    reason = split_reason;
    return open_status::failed;
  }
  // The locator's offset counts from the archive's start, which a self-extracting program
  // moves; a record without extensible data then ends right at the locator.
  const std::uint64_t candidates[2] = {
      get_le(locator.data() + 8, 8),
      locator_at >= zip64_end_bytes ? locator_at - zip64_end_bytes : UINT64_MAX};
  for (std::uint64_t at : candidates) {
    if (at > locator_at || locator_at - at < zip64_end_bytes) continue;
    std::vector<std::uint8_t> record;
    std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(zip64_v2_bytes, locator_at - at));
    if (read_into(source, at, length, record) < zip64_end_bytes ||
        get_le(record.data(), 4) != zip64_end_signature) {
      continue;
    }
    if (is_encrypted_v2(record)) {
      reason = encrypted_reason;
      return open_status::failed;
    }
    const std::uint8_t* bytes = record.data();
    fields.disk = get_le(bytes + 16, 4);
    fields.central_disk = get_le(bytes + 20, 4);
    fields.disk_entries = get_le(bytes + 24, 8);
    fields.entries = get_le(bytes + 32, 8);
    fields.central_bytes = get_le(bytes + 40, 8);
    fields.central_offset = get_le(bytes + 48, 8);
    fields.end_of_central = at;
    return open_status::opened;
  }
  reason = "ZIP64 end record outside the archive";
  return open_status::failed;
}

// Where the first record stands: the directory ends where the end record (or ZIP64 end
// record) begins, as its size puts it. A self-extracting program's offsets may count from the
// archive's start rather than the file's, so the offset may fall short of that place by the
// length of what was prepended, but never beyond it.
open_status locate_central(const byte_source& source, const end_fields& fields,
                           std::uint64_t& start, std::string& reason) {
  if (fields.central_bytes > fields.end_of_central ||
      fields.central_offset > fields.end_of_central - fields.central_bytes) {
    reason = outside_reason;
    return open_status::failed;
  }
  start = fields.end_of_central - fields.central_bytes;
  const std::uint32_t signature = signature_at(source, start);
  if (signature == central_signature) return open_status::opened;
  reason = signature == archive_extra_signature ? encrypted_reason : "central directory not found";
  return open_status::failed;
}

// Reads ahead in large blocks, so that a directory of many small records costs few reads.
class window_reader {
 public:
  window_reader(const byte_source& source, std::uint64_t limit) : source_(source), limit_(limit) {}

  bool fits(std::uint64_t offset, std::size_t length) const {
    return offset <= limit_ && length <= limit_ - offset;
  }
  /// The `length` bytes at `offset` (which must fit), or nullptr when they cannot be read.
  const std::uint8_t* bytes(std::uint64_t offset, std::size_t length) {
    if (offset < start_ || offset - start_ + length > window_.size()) {
      start_ = offset;
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(length, window_bytes), limit_ - offset));
      if (read_into(source_, offset, want, window_) < length) return nullptr;
    }
    return window_.data() + (offset - start_);
  }

 private:
  const byte_source& source_;
  std::uint64_t limit_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> window_;
};

// The uncompressed size and the disk from the ZIP64 extended information extra field, which
// holds, in this order, each of the fields whose place in the record is all ones.
void read_zip64_extra(const std::uint8_t* extra, std::size_t length, std::uint64_t& size,
                      std::uint64_t& compressed, std::uint64_t& offset, std::uint64_t& disk) {
  for (std::size_t at = 0; length - at >= 4;) {
    const std::uint64_t id = get_le(extra + at, 2);
    const std::size_t data_bytes = static_cast<std::size_t>(get_le(extra + at + 2, 2));
    const std::uint8_t* data = extra + at + 4;
    if (data_bytes > length - at - 4) return;
    if (id == 0x0001) {
      std::size_t used = 0;
      if (size == 0xFFFFFFFF && data_bytes - used >= 8) {
        size = get_le(data + used, 8);
        used += 8;
      }
      if (compressed == 0xFFFFFFFF && data_bytes - used >= 8) {
        compressed = get_le(data + used, 8);
        used += 8;
      }
      if (offset == 0xFFFFFFFF && data_bytes - used >= 8) {
        offset = get_le(data + used, 8);
        used += 8;
      }
      if (disk == 0xFFFF && data_bytes - used >= 4) disk = get_le(data + used, 4);
      return;
    }
    at += 4 + data_bytes;
  }
}

// Fills `record` from the whole central header at `at`. False when the entry starts on another
// disk than the first.
bool parse_record(const std::uint8_t* at, zip_record& record) {
  record.made_by = static_cast<std::uint16_t>(get_le(at + 4, 2));
  record.flags = static_cast<std::uint16_t>(get_le(at + 8, 2));
  record.time = static_cast<std::uint16_t>(get_le(at + 12, 2));
  record.date = static_cast<std::uint16_t>(get_le(at + 14, 2));
  record.external = static_cast<std::uint32_t>(get_le(at + 38, 4));
  const std::size_t name_bytes = static_cast<std::size_t>(get_le(at + 28, 2));
  const std::size_t extra_bytes = static_cast<std::size_t>(get_le(at + 30, 2));
  record.name.assign(reinterpret_cast<const char*>(at + header_bytes), name_bytes);
  std::uint64_t size = get_le(at + 24, 4);
  std::uint64_t disk = get_le(at + 34, 2);
  std::uint64_t packed = get_le(at + 20, 4), offset = get_le(at + 42, 4);
  read_zip64_extra(at + header_bytes + name_bytes, extra_bytes, size, packed, offset, disk);
  record.size = size;
  record.method = static_cast<std::uint16_t>(get_le(at + 10, 2));
  record.packed_size = packed;
  record.local_offset = offset;
  return disk == 0;
}

open_status read_records(const byte_source& source, const end_fields& fields, std::uint64_t start,
                         zip_central& central, std::string& reason) {
  // Nothing of the directory lies past the end record, whatever its size field says.
  window_reader reader(source, fields.end_of_central);
  std::uint64_t at = start;
  for (std::uint64_t count = 0; count < fields.entries; ++count) {
    if (!reader.fits(at, header_bytes)) {
      central.damage = "central directory holds fewer entries than it claims";
      return open_status::opened;
    }
    const std::uint8_t* fixed = reader.bytes(at, header_bytes);
    if (fixed == nullptr) {
      central.damage = "central directory cannot be read";
      return open_status::opened;
    }
    if (get_le(fixed, 4) != central_signature) {
      central.damage = "central directory holds fewer entries than it claims";
      return open_status::opened;
    }
    const std::size_t record_bytes = header_bytes +
                                     static_cast<std::size_t>(get_le(fixed + 28, 2)) +
                                     static_cast<std::size_t>(get_le(fixed + 30, 2)) +
                                     static_cast<std::size_t>(get_le(fixed + 32, 2));
    if (!reader.fits(at, record_bytes)) {
      central.damage = "central directory record runs past its end";
      return open_status::opened;
    }
    const std::uint8_t* whole = reader.bytes(at, record_bytes);
    if (whole == nullptr) {
      central.damage = "central directory cannot be read";
      return open_status::opened;
    }
    zip_record record;
    if (!parse_record(whole, record)) {
      reason = split_reason;
      return open_status::failed;
    }
    central.records.push_back(std::move(record));
    at += record_bytes;
  }
  return open_status::opened;
}

// Whether the end record `fields` leads to a central directory of its own: the ZIP64 end
// record where a locator says there is one, one disk, and the directory where its size and
// offset place it. Fills `start` with the first record's place.
bool is_consistent(const byte_source& source, end_fields& fields, std::uint64_t& start,
                   std::string& reason) {
  if (read_zip64_end(source, fields, reason) == open_status::failed) return false;
  if (fields.disk != 0 || fields.central_disk != 0 || fields.disk_entries != fields.entries) {
    reason = split_reason;
    return false;
  }
  if (fields.entries == 0) return true;
  return locate_central(source, fields, start, reason) == open_status::opened;
}

}  // namespace

open_status read_zip_central(const byte_source& source, zip_central& central, std::string& reason) {
  std::vector<end_fields> candidates = find_end_records(source, source.size());
  if (candidates.empty()) {
    // An archive cut short keeps its first member's local header but loses the end record.
    constexpr std::uint32_t local_signature = 0x04034b50;
    std::uint8_t head[4];
    if (source.read(0, head, sizeof head) != sizeof head || get_le(head, 4) != local_signature) {
      return open_status::not_this_kind;
    }
    reason = "ZIP archive with no end record: cut short";
    return open_status::failed;
  }
  // When none is consistent, the reason is that of the last record in the file, which a
  // reader that looked no further would have taken.
  std::string first_reason;
  for (end_fields& fields : candidates) {
    std::uint64_t start = 0;
    std::string why;
    if (!is_consistent(source, fields, start, why)) {
      if (first_reason.empty()) first_reason = why;
      continue;
    }
    if (fields.entries == 0) return open_status::opened;
    central.prefix = start > fields.central_offset ? start - fields.central_offset : 0;
    return read_records(source, fields, start, central, reason);
  }
  reason = first_reason;
  return open_status::failed;
}
