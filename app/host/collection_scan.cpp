#include "app/host/collection_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "app/host/dos_arguments.h"
#include "app/host/failure_report.h"
#include "app/host/json_report.h"
#include "app/host/service_watch.h"
#include "app/run.h"
#include "platform/base/cp437.h"
#include "platform/base/file_io.h"
#include "platform/devices/pc_model.h"
#include "platform/drives/host/host_drive.h"
#include "platform/kernel/drive_table.h"
#include "platform/opener/members.h"

namespace {

// A file this small is read whole in one call, and every kind then probes it in memory: most
// files of a collection are no drive, and each kind's probe would otherwise be a read of its own.
constexpr std::uint64_t read_whole_bytes = std::uint64_t{64} << 10;

struct program_exit {
  int status;
};

// The program's exit unwinds back to the worker, which goes on with the next piece.
void unwind_exit(int status) {
  throw program_exit{status};
}

// The discarding output never fails, so the stream never has a write error to report.
void report_nothing(const char* /*line*/) {}

// Opens the regular file `name` of the directory open on `directory_fd` as the opener takes it,
// no link followed unless `named`. False with `reason` when it cannot be read; true with no
// source when it is no regular file (any more).
bool open_collection_file(int directory_fd, const char* name, bool named, placed_file& file,
                          std::string& reason) {
  const int fd = openat(directory_fd, name,
                        O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (named ? 0 : O_NOFOLLOW));
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    const int error = errno;
    reason = std::strerror(error);
    if (fd >= 0) close(fd);
    // Gone or turned into a link since the walk saw it: nothing to scan.
    return error == ENOENT || error == ELOOP;
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return true;
  }
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
  if (size > read_whole_bytes) {
    file.source = make_file_source(fd, size);
    return true;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  bytes.resize(read_at(fd, 0, bytes.data(), bytes.size()));
  close(fd);
  file.source = make_memory_source(std::move(bytes));
  return true;
}

// A failure the program's run noted names a DOS path: on a directory's drive C:, whose root is
// the directory, that path is told as the host path it stands for; on a file's drive A:, the
// file is named before it.
std::string located_failure(const mounted_drive& mounted, const std::string& line) {
  const std::string place = printable_path(mounted.path);
  if (mounted.kind != "host" || line.compare(0, 3, "C:\\") != 0) return place + ": " + line;
  const std::string rest = line.substr(3);
  return place + (rest.compare(0, 2, ": ") == 0 ? "" : "/") + rest;
}

// Archives and CD images give their files' bytes, so their members are opened as images too.
bool holds_members(const std::string& kind) {
  return kind != "fat" && kind != "host";
}

}  // namespace

collection_worker::collection_worker()
    : output_(make_discarding_output()),
      ports_(make_pc_model([] { return std::unique_ptr<speaker>(); })) {}

collection_worker::~collection_worker() = default;

item_result collection_worker::scan_directory(const std::string& path) {
  item_result result;
  // A piece that cannot be held in memory is one piece that could not be read; the collection
  // goes on with the next.
  try {
    drive_table drives;
    drives.mount('C', make_host_drive(path));
    run_program(drives, {'C', "host", path, 0, {}}, result);
  } catch (const std::bad_alloc&) {
    result.failures.push_back(printable_path(path) + ": not enough memory to read it");
  }
  return result;
}

item_result collection_worker::tell_file(int directory_fd, const std::string& folder,
                                         const std::string& name,
                                         const std::shared_ptr<const source_place>& place,
                                         bool named) {
  item_result result;
  try {
    placed_file file;
    std::string reason;
    if (!open_collection_file(directory_fd, name.c_str(), named, file, reason)) {
      result.failures.push_back(printable_path(folder + name) + ": " + reason);
    } else if (file.source != nullptr) {
      file.place = place;
      scan_file(file, folder, name, result);
    }
  } catch (const std::bad_alloc&) {
    result.failures.push_back(printable_path(folder + name) + ": not enough memory to read it");
  }
  return result;
}

// Most files hold no drive: their path is joined only for one that does, or says why not.
void collection_worker::scan_file(placed_file& file, const std::string& folder,
                                  const std::string& name, item_result& result) {
  opened_image opened = open_image(file, 0);
  if (opened.status != open_status::opened) {
    if (!holds_no_drive(opened)) {
      result.failures.push_back(printable_path(folder + name) + ": " + opened.reason);
    }
    return;
  }
  scan_drive(opened, folder + name, 0, result);
}

// Scans the drive opened as `image` with /S from its root, then, for an archive or a CD image,
// each of its members that holds a drive, as deep as a member path may reach.
void collection_worker::scan_drive(opened_image& opened, const std::string& image, int depth,
                                   item_result& result) {
  ++result.drives;
  const mounted_drive mounted{'A', opened.kind, image, opened.partition, opened.layers};
  drive_table drives;
  drives.mount('A', std::move(opened.drive));
  run_program(drives, mounted, result);
  if (depth >= max_member_depth || !holds_members(mounted.kind)) return;
  // The drive stays the table's, which outlives every member opened from it here.
  const std::shared_ptr<dos_drive> drive(std::shared_ptr<void>(), drives.drive_at('A'));
  member_failures failed;
  scan_members(drive, drive->open_root(), mounted, "", depth, failed, result);
  for (const auto& [reason, members] : failed.by_reason) {
    result.failures.push_back(members.size() == 1
                                  ? printable_path(image + "/" + members[0]) + ": " + reason
                                  : printable_path(image) + ": " + std::to_string(members.size()) +
                                        " members not examined: " + reason);
  }
}

// Each file below `folder` in the order the drive lists it, a directory's files before the
// next entry; `inside` is the folder's member path ("" or "GAMES/").
void collection_worker::scan_members(const std::shared_ptr<dos_drive>& drive,
                                     const listing_ptr& folder, const mounted_drive& outer,
                                     const std::string& inside, int depth, member_failures& failed,
                                     item_result& result) {
  if (folder == nullptr || folder->error != 0) return;
  for (std::size_t index = 0; index < folder->entries.size(); ++index) {
    const dos_entry& entry = folder->entries[index];
    if (std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0) continue;
    // The member path names each entry by its DOS name, which a path reaches only when no
    // earlier entry takes it.
    if (!is_nameable(*folder, index)) continue;
    const std::string name = inside + cp437_to_utf8(entry.name, std::strlen(entry.name));
    if ((entry.attribute & attribute_directory) != 0) {
      scan_members(drive, drive->open_child(*folder, index), outer, name + "/", depth, failed,
                   result);
      continue;
    }
    placed_file file;
    std::string reason;
    opened_image opened;
    opened.layers = outer.layers;
    if (open_member_file(drive, folder, index, file, reason)) {
      if (open_nested(file, 0, opened) == open_status::opened) {
        scan_drive(opened, outer.path + "/" + name, depth + 1, result);
        continue;
      }
      if (holds_no_drive(opened)) continue;
      reason = opened.reason;
    }
    auto same = std::find_if(failed.by_reason.begin(), failed.by_reason.end(),
                             [&](const auto& noted) { return noted.first == reason; });
    if (same == failed.by_reason.end()) same = failed.by_reason.insert(same, {reason, {}});
    same->second.push_back(name);
  }
}

// Runs the DOS program over the drive `mounted` names in `drives`: a host directory's twins as
// "C:\", a drive's whole tree as "A:\ /S".
void collection_worker::run_program(drive_table& drives, const mounted_drive& mounted,
                                    item_result& result) {
  drives.set_logged(mounted.letter);
  service_watch watch(drives);
  std::vector<std::string> noted;
  failure_report failed(&noted);
  json_report report(watch, drives, {mounted}, -1);
  const std::size_t lines_before = result.lines.size();
  report.hold_lines_in(&result.lines);
  watch.add_listener(report);
  watch.add_listener(failed);
  std::vector<std::string> arguments = {std::string(1, mounted.letter) + ":\\"};
  if (mounted.letter != 'C') arguments.push_back("/S");
  watch.set_start(arguments[0]);
  dos_machine machine;
  machine.files = &watch;
  machine.output = output_.get();
  machine.ports = ports_.get();
  machine.terminate = unwind_exit;
  machine.report = report_nothing;
  int status = 0;
  try {
    run_dos_program(machine, arguments);
  } catch (const program_exit& exit) {
    status = exit.status;
  }
  if (status == 255) {
    noted.push_back("*** STACK OVERFLOW ***");
  } else {
    failed.flush_pending();
  }
  for (const std::string& line : noted) result.failures.push_back(located_failure(mounted, line));
  for (std::size_t at = lines_before; at < result.lines.size(); ++at) {
    if (result.lines[at] == '\n') ++result.pairs;
  }
}
