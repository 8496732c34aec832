#include "platform/opener/archive_kinds.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/base/compressed_stream.h"
#include "platform/drives/archive/archive_open.h"
#include "platform/drives/archive/tar_reader.h"

namespace {

// Compression streams around compression streams this deep are no image anyone keeps.
constexpr int max_compression_layers = 4;

using archive_open = open_status (*)(const source_ptr&, std::unique_ptr<dos_drive>&, std::string&);

// An archive has no partitions; once opened it is the innermost layer.
open_status open_archive_row(const char* kind, archive_open open, const placed_file& file,
                             int partition, opened_image& result) {
  const open_status status = open(file.source, result.drive, result.reason);
  if (status != open_status::opened) return status;
  if (partition != 0) {
    result.drive = nullptr;
    result.reason = "a CD image or archive has no partitions";
    return open_status::failed;
  }
  result.kind = kind;
  result.layers.push_back(kind);
  return open_status::opened;
}

}  // namespace

bool probe_compressed(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  return stream_kind_of(head, head_bytes) != stream_kind::none;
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

open_status open_zip_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("zip", open_zip_archive, file, partition, result);
}

bool probe_sevenzip(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  static const std::uint8_t magic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  return head_bytes >= 6 && std::memcmp(head, magic, 6) == 0;
}

open_status open_sevenzip_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("7z", open_sevenzip_archive, file, partition, result);
}

bool probe_tar(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t /*size*/) {
  return head_bytes >= 512 && is_tar_header(head);
}

open_status open_tar_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("tar", open_tar_archive, file, partition, result);
}

open_status open_arj_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("arj", open_arj_archive, file, partition, result);
}

open_status open_lha_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("lha", open_lha_archive, file, partition, result);
}

open_status open_cab_row(const placed_file& file, int partition, opened_image& result) {
  return open_archive_row("cab", open_cab_archive, file, partition, result);
}
