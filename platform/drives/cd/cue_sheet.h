// Cue sheets: the text that describes a disc image's tracks and the files holding them. Only
// what finding the first data track needs is read.
#pragma once

#include <string>

#include "platform/drives/cd/cd_source.h"

/// The largest text taken for a cue sheet.
inline constexpr std::size_t max_cue_bytes = 64 * 1024;

/// The first data track a cue sheet describes: the file as the sheet names it, and where the
/// track's sectors lie in it.
struct cue_data_track {
  std::string file;
  cd_track_layout layout;
};

/// True when `text` reads as a cue sheet: text without NUL bytes whose first command is one a
/// cue sheet has.
bool looks_like_cue(const std::string& text);

/// Finds the first data track in the cue sheet `text`. False, with `reason` set, when there is
/// none or the sheet describes it in a way that cannot be read.
bool parse_cue(const std::string& text, cue_data_track& track, std::string& reason);
