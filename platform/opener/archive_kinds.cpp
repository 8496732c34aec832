#include "platform/opener/archive_kinds.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base/compressed_stream.h"
#include "platform/drives/archive/sevenzip_reader.h"
#include "platform/drives/archive/tar_reader.h"
#include "platform/drives/zip/zip_drive.h"

namespace {

// Compression streams around compression streams this deep are no image anyone keeps.
constexpr int max_compression_layers = 4;

// A record in the form the ZIP tree reads: made on DOS, so that its attribute byte is taken as
// it is; a directory's name ends in a separator, as ZIP marks one.
zip_record zip_form(const archive_record& record) {
  zip_record form;
  // "./" before a path names where extraction starts, not a directory of the archive.
  std::size_t start = 0;
  while (record.name.compare(start, 2, "./") == 0) start += 2;
  form.name = record.name.substr(start);
  if (record.directory && (form.name.empty() || form.name.back() != '/')) form.name += '/';
  constexpr std::uint16_t utf8_flag = 0x0800;
  form.flags = record.utf8 ? utf8_flag : 0;
  form.time = record.time;
  form.date = record.date;
  form.size = record.size;
  form.external = record.attributes;
  return form;
}

// The drive over `listing`, whose member `index` `members` opens.
std::unique_ptr<dos_drive> archive_drive(const archive_listing& listing, member_opener members) {
  std::vector<zip_record> records;
  records.reserve(listing.records.size());
  for (const archive_record& record : listing.records) records.push_back(zip_form(record));
  return std::make_unique<zip_drive>(build_tree(std::move(records)), listing.damage,
                                     std::move(members));
}

open_status opened_archive(const char* kind, int partition, opened_image& result) {
  if (partition != 0) {
    result.drive = nullptr;
    result.reason = "a CD image or archive has no partitions";
    return open_status::failed;
  }
  result.kind = kind;
  result.layers.push_back(kind);
  return open_status::opened;
}

open_status from_read(archive_read read) {
  switch (read) {
    case archive_read::opened:
      return open_status::opened;
    case archive_read::not_this_kind:
      return open_status::not_this_kind;
    case archive_read::failed:
      break;
  }
  return open_status::failed;
}

}  // namespace

bool probe_compressed(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  return stream_kind_of(*make_memory_source({head, head + head_bytes})) != stream_kind::none;
}

open_status open_compressed_row(const placed_file& file, int partition, opened_image& result) {
  const stream_kind kind = stream_kind_of(*file.source);
  if (kind == stream_kind::none) return open_status::not_this_kind;
  const auto depth = std::count_if(result.layers.begin(), result.layers.end(), [](const auto& l) {
    return l == "gzip" || l == "bzip2" || l == "xz" || l == "zstd";
  });
  if (depth >= max_compression_layers) {
    result.reason = "compression streams nested too deep";
    return open_status::failed;
  }
  placed_file inner = file;
  inner.source = decompress_stream(*file.source, kind, inflate_budget(), result.reason);
  if (inner.source == nullptr) return open_status::failed;
  result.layers.push_back(stream_name(kind));
  return open_nested(inner, partition, result);
}

bool probe_sevenzip(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  static const std::uint8_t magic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  return head_bytes >= 6 && std::memcmp(head, magic, 6) == 0;
}

open_status open_sevenzip_row(const placed_file& file, int partition, opened_image& result) {
  archive_listing listing;
  const open_status status = from_read(read_sevenzip(*file.source, listing, result.reason));
  if (status != open_status::opened) return status;
  const source_ptr source = file.source;
  result.drive =
      archive_drive(listing, [source](const zip_record&, std::uint32_t index, std::string& reason) {
        return sevenzip_member(*source, index, inflate_budget(), reason);
      });
  return opened_archive("7z", partition, result);
}

bool probe_tar(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  if (head_bytes < 512) return false;
  archive_listing listing;
  std::string reason;
  const source_ptr first = make_memory_source({head, head + 512});
  return read_tar(*first, listing, reason) != archive_read::not_this_kind;
}

open_status open_tar_row(const placed_file& file, int partition, opened_image& result) {
  auto listing = std::make_shared<archive_listing>();
  const open_status status = from_read(read_tar(*file.source, *listing, result.reason));
  if (status != open_status::opened) return status;
  const source_ptr source = file.source;
  result.drive = archive_drive(
      *listing,
      [source, listing](const zip_record&, std::uint32_t index, std::string& reason) -> source_ptr {
        const archive_record& record = listing->records[index];
        if (record.method == tar_sparse_method) {
          reason = "sparse member, not supported";
          return nullptr;
        }
        return make_window_source(source, record.data_offset, record.size);
      });
  return opened_archive("tar", partition, result);
}
