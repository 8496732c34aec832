// One piece of a collection, scanned on a worker: a host directory, scanned as DOS scans one
// directory from the root of drive C:, or a host file that holds a drive, scanned with /S from
// its root as drive A:. Each worker runs the DOS program on a machine of its own, and every
// run ends by returning here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host/mount.h"
#include "platform/base/source_place.h"
#include "platform/dos_machine.h"
#include "platform/kernel/drive_table.h"
#include "platform/opener/opener.h"

/// What scanning a piece found.
struct item_result {
  std::string lines;                  // the report's JSON Lines, in scan order
  std::vector<std::string> failures;  // lines for standard error, without "twinspot: "
  std::uint64_t drives = 0;           // drives opened (a directory counts as none)
  std::uint64_t pairs = 0;
};

/// The members of one drive that could not be examined, by why.
struct member_failures {
  std::vector<std::pair<std::string, std::vector<std::string>>> by_reason;  // reason, members
};

class collection_worker {
 public:
  collection_worker();
  ~collection_worker();
  collection_worker(const collection_worker&) = delete;
  collection_worker& operator=(const collection_worker&) = delete;

  // Both must run on a thread whose stack holds the DOS program (program_stack_bytes).

  /// Scans the host directory `path` as DOS scans one directory, from the root of drive C:.
  item_result scan_directory(const std::string& path);
  /// Tells the file `name` of the directory open on `directory_fd` (AT_FDCWD: `name` is a path),
  /// which the report names `folder` and `name` joined, and scans the drive it holds. No link
  /// is followed unless `named` (the PATH given, read through a link as typed); `place` is its
  /// folder's.
  item_result tell_file(int directory_fd, const std::string& folder, const std::string& name,
                        const std::shared_ptr<const source_place>& place, bool named);

 private:
  void scan_file(placed_file& file, const std::string& folder, const std::string& name,
                 item_result& result);
  void scan_drive(opened_image& opened, const std::string& image, int depth, item_result& result);
  void scan_members(const std::shared_ptr<dos_drive>& drive, const listing_ptr& folder,
                    const mounted_drive& outer, const std::string& inside, int depth,
                    member_failures& failed, item_result& result);
  void run_program(drive_table& drives, const mounted_drive& mounted, item_result& result);

  std::unique_ptr<output_device> output_;
  std::unique_ptr<pc_ports> ports_;
};
