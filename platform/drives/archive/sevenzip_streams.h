// The streams info of a 7z header: where the packed streams lie, the folders of coders that
// decode them, and the sizes of the files each folder's output holds.
#pragma once

#include "platform/drives/archive/sevenzip_cursor.h"
#include "platform/drives/archive/sevenzip_format.h"

/// Fills `streams` from the streams info at `in`, up to and with its end mark; a fault leaves
/// `in.ok` false.
void read_streams(sevenzip_cursor& in, sevenzip_streams& streams);
