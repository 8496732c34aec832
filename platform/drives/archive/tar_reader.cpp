#include "platform/drives/archive/tar_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/base/cp437.h"
#include "platform/base/dos_date.h"
#include "platform/base/printable.h"
#include "platform/dos_types.h"

namespace {

constexpr std::size_t block = 512;
// A long name or a pax header larger than this is taken for damage: no path DOS can reach needs
// a fraction of it.
constexpr std::uint64_t largest_extension = std::uint64_t{1} << 20;

// A numeric field: octal digits after optional blanks, ended by a blank or NUL, or the
// base-256 form GNU tar writes for large values (first byte 0x80; 0xFF for negative ones).
std::optional<std::int64_t> number_of(const unsigned char* field, std::size_t length) {
  if (field[0] == 0x80 || field[0] == 0xFF) {
    const unsigned char sign = field[0] == 0xFF ? 0xFF : 0x00;
    std::uint64_t value = sign == 0xFF ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 1; i < length; ++i) {
      // Bytes above the 64 bits a value holds may only repeat its sign.
      if (length - i > 8 && field[i] != sign) return std::nullopt;
      value = (value << 8) | field[i];
    }
    return static_cast<std::int64_t>(value);
  }
  std::size_t at = 0;
  while (at < length && field[at] == ' ') ++at;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; at < length && field[at] >= '0' && field[at] <= '7'; ++at, ++digits) {
    if (value >> 60) return std::nullopt;
    value = value * 8 + (field[at] - '0');
  }
  if (digits == 0 || (at < length && field[at] != ' ' && field[at] != '\0')) return std::nullopt;
  return static_cast<std::int64_t>(value);
}

// The header's own checksum, as the sum of its bytes with the checksum field read as blanks
// (unsigned, as POSIX has it, or signed, as some old tars wrote it).
bool checksum_matches(const unsigned char* header) {
  const std::optional<std::int64_t> stored = number_of(header + 148, 8);
  if (!stored) return false;
  std::int64_t unsigned_sum = 0, signed_sum = 0;
  for (std::size_t i = 0; i < block; ++i) {
    const unsigned char byte = (i >= 148 && i < 156) ? ' ' : header[i];
    unsigned_sum += byte;
    signed_sum += static_cast<signed char>(byte);
  }
  return *stored == unsigned_sum || *stored == signed_sum;
}

bool is_zero_block(const unsigned char* header) {
  for (std::size_t i = 0; i < block; ++i) {
    if (header[i] != 0) return false;
  }
  return true;
}

std::string field_text(const unsigned char* field, std::size_t length) {
  const void* end = std::memchr(field, 0, length);
  const std::size_t used = end ? static_cast<const unsigned char*>(end) - field : length;
  return std::string(reinterpret_cast<const char*>(field), used);
}

// What extended headers (GNU long names, pax records) say of the header that follows them.
struct pending {
  std::optional<std::string> path;
  std::optional<std::int64_t> size;       // of the data that follows the header
  std::optional<std::int64_t> real_size;  // of a sparse member once extracted
  std::optional<std::int64_t> mtime;
  std::optional<std::string> link;  // a hard link's target
  bool sparse = false;
};

// The pax records "LENGTH KEY=VALUE\n" of `text`; false when they are malformed.
bool read_pax(std::string_view text, pending& next) {
  while (!text.empty()) {
    std::size_t length = 0, at = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && length < largest_extension) {
      length = length * 10 + (text[at++] - '0');
    }
    if (at == 0 || at >= text.size() || text[at] != ' ' || length <= at + 1 ||
        length > text.size() || text[length - 1] != '\n') {
      return false;
    }
    const std::string_view record = text.substr(at + 1, length - at - 2);
    text.remove_prefix(length);
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
    const auto whole = [](std::string_view digits) -> std::optional<std::int64_t> {
      bool negative = !digits.empty() && digits[0] == '-';
      if (negative) digits.remove_prefix(1);
      std::int64_t number = 0;
      std::size_t used = 0;
      while (used < digits.size() && digits[used] >= '0' && digits[used] <= '9' &&
             number < (std::int64_t{1} << 58)) {
        number = number * 10 + (digits[used++] - '0');
      }
      if (used == 0 || (used < digits.size() && digits[used] != '.')) return std::nullopt;
      return negative ? -number : number;
    };
    if (key == "path" || key == "GNU.sparse.name") next.path = std::string(value);
    if (key == "linkpath") next.link = std::string(value);
    if (key.starts_with("GNU.sparse.")) next.sparse = true;
    std::optional<std::int64_t>* number = key == "size"    ? &next.size
                                          : key == "mtime" ? &next.mtime
                                          : key == "GNU.sparse.realsize" || key == "GNU.sparse.size"
                                              ? &next.real_size
                                              : nullptr;
    if (number != nullptr) {
      *number = whole(value);
      if (!*number || (number != &next.mtime && **number < 0)) return false;
    }
  }
  return true;
}

// A stored path without the "./" extraction starts from, as links name their targets.
std::string plain_path(const std::string& path) {
  std::size_t begin = 0;
  while (path.compare(begin, 2, "./") == 0) begin += 2;
  return path.substr(begin);
}

class tar_walk {
 public:
  tar_walk(const byte_source& source, archive_listing& listing)
      : source_(source), listing_(listing) {}
  /// Reads every header from the start; false when the first block is no tar header.
  bool run();

 private:
  bool read_block(std::uint64_t offset, unsigned char* header) const {
    return source_.read(offset, header, block) == block;
  }
  bool read_extension(std::uint64_t offset, std::int64_t size, std::string& text);
  bool take_extension(char type, std::uint64_t data, std::int64_t size);
  void add_member(const unsigned char* header, std::uint64_t data, std::int64_t size);

  const byte_source& source_;
  archive_listing& listing_;
  pending next_;
  pending global_;
  std::unordered_map<std::string, std::size_t> files_;  // the record of each file's path
};

bool tar_walk::read_extension(std::uint64_t offset, std::int64_t size, std::string& text) {
  if (size < 0 || static_cast<std::uint64_t>(size) > largest_extension) return false;
  text.resize(static_cast<std::size_t>(size));
  return source_.read(offset, text.data(), text.size()) == text.size();
}

void tar_walk::add_member(const unsigned char* header, std::uint64_t data, std::int64_t size) {
  const char type = static_cast<char>(header[156]);
  const bool gnu = std::memcmp(header + 257, "ustar  ", 8) == 0;
  const bool posix = !gnu && std::memcmp(header + 257, "ustar", 5) == 0;
  std::string name = field_text(header, 100);
  if (posix && header[345] != 0) name = field_text(header + 345, 155) + "/" + name;
  if (next_.path) name = *next_.path;
  archive_record record;
  record.directory = type == '5' || type == 'D' || (!name.empty() && name.back() == '/');
  const archive_record* target = nullptr;
  if (type == '1') {
    // A disk that holds no links gets a copy of the file linked to, where there is one.
    const auto found = files_.find(plain_path(next_.link.value_or(field_text(header + 157, 100))));
    if (found == files_.end() || record.directory) return;
    target = &listing_.records[found->second];
  }
  const bool sparse = type == 'S' || next_.sparse;
  std::int64_t real_size = size;
  if (type == 'S' && gnu) real_size = number_of(header + 483, 12).value_or(size);
  if (next_.real_size) real_size = *next_.real_size;
  const std::int64_t mode = number_of(header + 100, 8).value_or(0644);
  const dos_stamp stamp =
      dos_stamp_from_time(next_.mtime.value_or(number_of(header + 136, 12).value_or(0)));
  record.utf8 = is_utf8(name);
  record.name = std::move(name);
  record.attributes = record.directory ? attribute_directory : attribute_archive;
  if ((mode & 0200) == 0) record.attributes |= attribute_read_only;
  record.date = stamp.date;
  record.time = stamp.time;
  if (target != nullptr) {
    record.size = target->size;
    record.data_offset = target->data_offset;
    record.packed_size = target->packed_size;
    record.method = target->method;
  } else if (!record.directory) {
    record.size = static_cast<std::uint64_t>(std::max<std::int64_t>(real_size, 0));
    record.data_offset = data;
    record.packed_size = static_cast<std::uint64_t>(size);
    record.method = sparse ? tar_sparse_method : 0;
  }
  if (!record.directory) files_[plain_path(record.name)] = listing_.records.size();
  listing_.records.push_back(std::move(record));
}

// The types a FAT disk can take: files (plain, contiguous, sparse) and directories (GNU's
// dump directories too). Links, devices, fifos, volume labels and continued members cannot be
// extracted there.
bool is_member_type(char type) {
  return type == '0' || type == '\0' || type == '7' || type == 'S' || type == '5' || type == 'D' ||
         type == '1';
}

bool has_data(char type) {
  return type != '1' && type != '2' && type != '3' && type != '4' && type != '5' && type != '6';
}

// Reads an extended header's data into next_ (or global_); false when it is damaged.
bool tar_walk::take_extension(char type, std::uint64_t data, std::int64_t size) {
  std::string text;
  if (!read_extension(data, size, text)) return false;
  if (type == 'L' || type == 'K') {
    const std::string name =
        field_text(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    (type == 'L' ? next_.path : next_.link) = name;
    return true;
  }
  return read_pax(text, type == 'g' ? global_ : next_);
}

bool tar_walk::run() {
  unsigned char header[block];
  std::uint64_t offset = 0;
  const std::uint64_t end = source_.size();
  for (bool first = true;; first = false) {
    if (offset + block > end || !read_block(offset, header)) {
      if (first) return false;
      // Many writers end without the two zero blocks; every member before is whole.
      if (offset < end) listing_.damage = "truncated archive";
      return true;
    }
    if (is_zero_block(header)) return !first;
    if (!checksum_matches(header)) {
      if (first) return false;
      listing_.damage = "damaged header";
      return true;
    }
    const char type = static_cast<char>(header[156]);
    // An extended header's own size places its data; pax may give the next member's.
    const std::int64_t own = number_of(header + 124, 12).value_or(-1);
    const bool extension = type == 'L' || type == 'K' || type == 'x' || type == 'g';
    const std::int64_t size = extension ? own : next_.size.value_or(own);
    const std::uint64_t data = offset + block;
    if (size < 0 || (has_data(type) && static_cast<std::uint64_t>(size) > end - data)) {
      listing_.damage = size < 0 ? "damaged header" : "truncated archive";
      return true;
    }
    if (extension) {
      if (!take_extension(type, data, size)) {
        listing_.damage = "damaged extended header";
        return true;
      }
    } else {
      if (is_member_type(type)) add_member(header, data, size);
      next_ = {};
      next_.mtime = global_.mtime;
    }
    if (has_data(type))
      offset = data + (static_cast<std::uint64_t>(size) + block - 1) / block * block;
    else
      offset = data;
  }
}

}  // namespace

bool is_tar_header(const std::uint8_t* header) {
  return !is_zero_block(header) && checksum_matches(header);
}

archive_read read_tar(const byte_source& source, archive_listing& listing, std::string& reason) {
  archive_listing found;
  tar_walk walk(source, found);
  if (!walk.run()) return archive_read::not_this_kind;
  (void)reason;
  listing = std::move(found);
  return archive_read::opened;
}
