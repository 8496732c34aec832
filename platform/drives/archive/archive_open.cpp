#include "platform/drives/archive/archive_open.h"

#include "platform/base/compressed_stream.h"
#include "platform/drives/archive/archive_drive.h"
#include "platform/drives/archive/arj_reader.h"
#include "platform/drives/archive/cab_mszip.h"
#include "platform/drives/archive/cab_reader.h"
#include "platform/drives/archive/lha_decode.h"
#include "platform/drives/archive/lha_reader.h"
#include "platform/drives/archive/sevenzip_reader.h"
#include "platform/drives/archive/tar_reader.h"
#include "platform/drives/archive/zip_reader.h"

namespace {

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

// A member of a format whose methods no library here decodes: its bytes where it is stored,
// whole, in the archive (`stored` says whether the method is the format's stored one).
source_ptr stored_member(const source_ptr& source, const archive_record& record, bool stored,
                         std::string& reason) {
  if (!stored || record.packed_size != record.size ||
      (record.size > 0 && record.data_offset == 0)) {
    reason = "member not stored whole in one place (compressed, or cut into blocks), not supported";
    return nullptr;
  }
  if (record.data_offset > source->size() || record.size > source->size() - record.data_offset) {
    reason = "damaged member: data runs past the archive";
    return nullptr;
  }
  return make_window_source(source, record.data_offset, record.size);
}

constexpr std::uint32_t cab_mszip = 1;

using header_reader = archive_read (*)(const byte_source&, archive_listing&, std::string&);

// A format read by `reader` whose method `stored_method` keeps a member's bytes as they are
// (`method_mask` picks the method out of the record's number).
open_status open_stored_kind(header_reader reader, std::uint32_t stored_method,
                             std::uint32_t method_mask, const source_ptr& source,
                             std::unique_ptr<dos_drive>& drive, std::string& reason) {
  archive_listing listing;
  const open_status status = from_read(reader(*source, listing, reason));
  if (status != open_status::opened) return status;
  drive = make_archive_drive(
      std::move(listing), [=](const archive_record& record, std::uint32_t, std::string& why) {
        return stored_member(source, record, (record.method & method_mask) == stored_method, why);
      });
  return open_status::opened;
}

}  // namespace

open_status open_zip_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  archive_listing listing;
  const open_status status = read_zip(*source, listing, reason);
  if (status != open_status::opened) return status;
  drive = make_archive_drive(
      std::move(listing), [source](const archive_record& record, std::uint32_t, std::string& why) {
        return open_zip_member(source, record, inflate_budget(), why);
      });
  return open_status::opened;
}

open_status open_sevenzip_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                                  std::string& reason) {
  archive_listing listing;
  const open_status status = from_read(read_sevenzip(*source, listing, reason));
  if (status != open_status::opened) return status;
  drive = make_archive_drive(
      std::move(listing), [source](const archive_record&, std::uint32_t index, std::string& why) {
        return sevenzip_member(*source, index, inflate_budget(), why);
      });
  return open_status::opened;
}

open_status open_tar_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  archive_listing listing;
  const open_status status = from_read(read_tar(*source, listing, reason));
  if (status != open_status::opened) return status;
  drive = make_archive_drive(
      std::move(listing), [source](const archive_record& record, std::uint32_t, std::string& why) {
        if (record.method == tar_sparse_method) {
          why = "sparse member, not supported";
          return source_ptr();
        }
        return make_window_source(source, record.data_offset, record.size);
      });
  return open_status::opened;
}

open_status open_arj_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  return open_stored_kind(read_arj, 0, 0xFF, source, drive, reason);
}

open_status open_lha_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  archive_listing listing;
  const open_status status = from_read(read_lha(*source, listing, reason));
  if (status != open_status::opened) return status;
  drive = make_archive_drive(
      std::move(listing), [source](const archive_record& record, std::uint32_t, std::string& why) {
        if (lha_decodable(record.method)) {
          return decode_lha_member(*source, record, inflate_budget(), why);
        }
        return stored_member(source, record, record.method == lha_stored, why);
      });
  return open_status::opened;
}

open_status open_cab_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason) {
  archive_listing listing;
  const open_status status = from_read(read_cab(*source, listing, reason));
  if (status != open_status::opened) return status;
  // The low byte is the compression type; the high byte a parameter of it.
  drive = make_archive_drive(std::move(listing), [source](const archive_record& record,
                                                          std::uint32_t index, std::string& why) {
    if ((record.method & 0xFF) == cab_mszip) {
      return cab_mszip_member(*source, index, inflate_budget(), why);
    }
    return stored_member(source, record, (record.method & 0xFF) == 0, why);
  });
  return open_status::opened;
}
