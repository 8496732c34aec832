// Making ZIP archives for the tests with the real tools (Info-ZIP's zip, Python's zipfile),
// damaging them on purpose, and reading them back through the drive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/drives/archive/archive_drive.h"
#include "platform/drives/archive/archive_open.h"
#include "tests/harness/checked_run.h"
#include "tests/run_program.h"

/// Runs Python's zipfile on `script` to make the archive `name` in `place`; returns its path.
/// The script sees `archive` (the path) and `member(zf, name, data=b"", system=0, attr=0,
/// when=(1994, 5, 6, 13, 23, 40), raw=None)`, which writes one member made on host `system`
/// with external attributes `attr`; `raw` gives the name bytes to store instead, unflagged.
std::string python_archive(const temp_dir& place, const std::string& name,
                           const std::string& script);

/// A python_archive script: members made on DOS, with the host's attribute byte (hidden,
/// system, read-only), explicit and implied directories, duplicates, files and directories of
/// one name, UTF-8 and code page 437 names, names that are no 8.3 names, and paths that climb.
extern const char dos_host_script[];

/// Runs Info-ZIP's zip in `directory` (under `place`) with `arguments`, in UTC.
void info_zip(const temp_dir& place, const std::string& directory,
              const std::vector<std::string>& arguments);

struct opened_archive {
  open_status result = open_status::failed;
  std::string reason;
  std::unique_ptr<dos_drive> drive;
};

/// Opens `path` read-only and hands it to open_zip_archive.
opened_archive open_archive(const std::string& path);

/// Every entry below the drive's root, depth first in listing order, one line each:
/// "\GAMES\TETRIS.COM 20 3" (path, attribute in hex, size); with `words` the time and date
/// words follow in hex. Dot entries are left out.
std::string tree_lines(dos_drive& drive, bool words = false);

/// The DOS program run in-process over the archive at `path` as drive A:, with `arguments`;
/// `threads` workers read its directories ahead when not 0.
run_outcome run_on_archive(const std::string& path, const std::vector<std::string>& arguments,
                           unsigned threads = 0);

/// The offset of the last occurrence of `signature` (4 bytes) in `bytes`.
std::size_t last_signature(const std::string& bytes, const std::string& signature);
