// The walk over a collection: every directory below a PATH and every regular file in them, in
// byte order of their host paths, so that the report's order is the same on every run and with
// any number of workers. Links to directories are not followed (no tree loops or is listed
// twice), links to files are no files of the collection (the file they name is one where it
// stands), and pseudo filesystems (proc, sysfs, ...) are never entered.
#pragma once

#include <functional>
#include <string>

#include "app/host/collection_scan.h"

/// Takes each piece the walk finds; false stops the walk.
using piece_taker = std::function<bool(const collection_item& item)>;

/// Checks that `path` (links followed) is a directory or a regular file that can be read.
/// Returns true, or false with `error` set to the line to report.
bool check_collection_path(const std::string& path, std::string& error);

/// Hands `take` the pieces of `path` in byte order of their paths: a directory before what lies
/// below it, a file that `path` names alone. Returns false when `take` stopped it.
bool walk_collection(const std::string& path, const piece_taker& take);
