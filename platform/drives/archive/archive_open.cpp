#include "platform/drives/archive/archive_open.h"

#include "platform/base/compressed_stream.h"
#include "platform/drives/archive/archive_drive.h"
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
