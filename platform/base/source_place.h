// Where the files an image names are found: a VHD's parent, a qcow2 backing file, a VMDK
// extent, the data file of a cue sheet. An image opened from a host folder names files beside
// it; one opened from inside an archive would name the archive's members.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/byte_source.h"

class source_place;

/// The one refusal of a name an image records, whatever stands there: it must not tell the
/// image's maker whether some other file exists on the host.
inline constexpr const char* recorded_file_refusal =
    "not found or not a regular file on a disk filesystem";

/// A file a place opened.
struct placed_file {
  source_ptr source;  // nullptr when the file is no regular file or block device (not read)
  std::shared_ptr<const source_place> place;  // where the names this file records are found
  std::uint64_t device = 0;  // with `inode`, the file's identity, which tells a loop of files
  std::uint64_t inode = 0;   // naming each other; both 0 for a file that has none of its own
  std::string name;          // as it stands in its place, without a folder; "" when unknown
};

class source_place {
 public:
  virtual ~source_place() = default;
  /// Opens the file `name` (as an image records it) read-only. False, with `reason` the
  /// system's, when it cannot be opened.
  virtual bool open(const std::string& name, placed_file& file, std::string& reason) const = 0;
  /// Whether there is a file `name` to open (of several names an image gives, the one to use).
  virtual bool holds(const std::string& name) const = 0;
  /// The names of the regular files the place holds, in byte order, for an image that knows
  /// its parent only by content; a place that cannot list them gives none.
  virtual std::vector<std::string> names() const { return {}; }
};

/// The host folder `folder` ("" for the working directory, else ending in '/'): a relative
/// name is found in it, an absolute one as written. It opens (and holds) only a regular file
/// on a disk filesystem, never a device, fifo, socket, directory or a file on a pseudo
/// filesystem, links followed; any other name is refused with the one reason "not found or
/// not a regular file on a disk filesystem", whatever stands there.
std::shared_ptr<const source_place> make_host_place(std::string folder);

/// Opens the host file at `path` (relative to the working directory) that the user named: a
/// regular file or a block device gives a source, anything else none; the system's reason
/// when it cannot be opened. The place it gives is make_host_place's of the file's folder.
bool open_host_file(const std::string& path, placed_file& file, std::string& reason);
