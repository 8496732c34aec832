// Telling what an image file holds and opening the drive over it: one table of kinds, tried in
// order over one source, the first that fits winning: a container (an emulator's disk image),
// a FAT volume or partitioned disk, a CD image, an archive.
//
// A new kind is one reader and one row of `drive_kinds` (opener.cpp), at its place in that
// order. A kind that holds another (a compressed stream, an archive member) opens what it holds
// as a source and hands it to open_nested, which runs the table again. An emulator's container
// is one reader and one line in the list open_container tries, so that a parent or backing
// file may be of that kind too; the table's "container" row opens every one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/open_status.h"
#include "platform/base/source_place.h"
#include "platform/kernel/dos_drive.h"

/// What came of opening an image: the one result of the whole table.
struct opened_image {
  open_status status = open_status::not_this_kind;
  std::unique_ptr<dos_drive> drive;  // when opened
  std::string reason;                // when failed: the text of the one-line mount error
  std::string kind;                  // when opened, the innermost: "fat", "cd" or "zip"
  std::vector<std::string> layers;   // opened from the outside in: {"qcow2", "fat"}
  int partition = 0;                 // of a disk: the one opened; 0 for a bare volume
  std::string found;                 // what a kind recognised but could not open, for the
                                     // refusal when no later kind opens it either
};

/// One kind of image. `probe` (nullptr: only `open` can tell) says from the first bytes of
/// the file (`head`, up to `head_bytes` of them) and its `size` whether it may be this kind.
/// `open` returns opened (the drive, kind and layers set in `result`), not_this_kind, or
/// failed (the reason set); `partition` is the one asked for, 0 for the first.
struct drive_kind {
  const char* name;
  bool (*probe)(const std::uint8_t* head, std::size_t head_bytes, std::uint64_t size);
  open_status (*open)(const placed_file& file, int partition, opened_image& result);
};

/// The bytes of a file the probes see.
inline constexpr std::size_t probe_bytes = 4096;

/// Opens `file` (its source non-null) as the first kind of the table that fits. Nothing known:
/// failed, "not a disk image, CD image or archive", or what a kind found (`found`).
opened_image open_image(const placed_file& file, int partition);

/// True when `result` failed because no kind recognised anything in the file: it holds no drive
/// at all (a text, a program), which a walk over many files passes by in silence.
bool holds_no_drive(const opened_image& result);

/// open_image for the host file at `path`, opened once, read-only.
opened_image open_image_file(const std::string& path, int partition);

/// Runs the table over `file`, which a row found inside the file it opens, into `result`
/// (whose layers already name the outer kinds); returns result.status.
open_status open_nested(const placed_file& file, int partition, opened_image& result);
