// A whole collection in one run (--collection): the walk finds the pieces, the workers scan
// them, and the report's lines go out in the walk's order.
#pragma once

#include "app/host/host_options.h"

/// Scans every PATH of `options.collection` and returns the exit status: 0 when everything
/// found was read, 1 when something could not be (each said on standard error) or the output
/// could not be written, 2 when a PATH cannot be read at all (nothing scanned then).
int run_collection(const host_options& options);
