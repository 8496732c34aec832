// Writing the sheets and footers of CD images that hold raw or plain tracks (CloneCD, Nero,
// Alcohol) for the tests, from the formats' descriptions.
#pragma once

#include <string>
#include <vector>

/// A track of a disc: where it starts (sectors from the image's start) and whether it holds
/// data (mode 1 or 2) or audio (mode 0).
struct disc_track {
  int mode = 1;
  long start_sector = 0;
};

/// A CloneCD sheet of one session holding `tracks`, with its lead-in points (A0, A1, A2, the
/// lead-out at `total_sectors`) and a [TRACK] section for each; `entries` false leaves the
/// table of contents out and keeps only the [TRACK] sections.
std::string clonecd_sheet(const std::vector<disc_track>& tracks, long total_sectors,
                          bool entries = true);
