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

/// A track of a Nero image: its mode byte as Nero records it (0x00 Mode 1 of 2048 bytes,
/// 0x05 Mode 1 raw, 0x06 Mode 2 raw, 0x07 audio, 0x11 Mode 1 raw with subchannel data), its
/// sector size, and its sectors as stored.
struct nero_track {
  int mode = 0;
  int sector_bytes = 2048;
  std::string sectors;
};

/// How a Nero image lists its tracks: disc-at-once or track-at-once, with the old footer
/// ("NERO", 32-bit chunks) or the new ("NER5", 64-bit).
enum class nero_form { dao_old, dao_new, tao_old, tao_new };

/// The Nero image of `tracks`, their sectors end to end from the start of the file, then the
/// cue, track list, session, media type and end chunks and the footer.
std::string nero_image(const std::vector<nero_track>& tracks, nero_form form);

/// `raw` (2352-byte sectors) with 96 bytes of subchannel data after each sector.
std::string with_subchannel(const std::string& raw);

/// A track of an Alcohol image: its mode byte (0xA9 audio, 0xAA Mode 1, 0xAC Mode 2 form 1),
/// its sector size and its sectors as stored in the data file.
struct alcohol_track {
  int mode = 0xAA;
  int sector_bytes = 2048;
  std::string sectors;
};

/// The Alcohol descriptor of one session holding `tracks`, its lead-in blocks (A0, A1, A2)
/// first, each track naming `data_file` (in UTF-16 when `wide`); the data file holds the
/// tracks' sectors end to end, returned in `data`.
std::string alcohol_descriptor(const std::vector<alcohol_track>& tracks,
                               const std::string& data_file, bool wide, std::string& data);
