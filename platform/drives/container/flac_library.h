// libFLAC, loaded when a CHD image first needs it rather than by every run at start-up: only
// CHD hunks use it, and a library the dynamic loader binds at start costs every small run.
#pragma once

#include <FLAC/stream_decoder.h>

/// The stream decoder's calls the CHD codecs make.
struct flac_calls {
  decltype(&FLAC__stream_decoder_new) decoder_new = nullptr;
  decltype(&FLAC__stream_decoder_init_stream) init_stream = nullptr;
  decltype(&FLAC__stream_decoder_process_single) process_single = nullptr;
  decltype(&FLAC__stream_decoder_get_state) get_state = nullptr;
  decltype(&FLAC__stream_decoder_get_decode_position) get_decode_position = nullptr;
  decltype(&FLAC__stream_decoder_delete) decoder_delete = nullptr;
};

/// The library's calls, loaded once; nullptr when libFLAC is not installed (the package only
/// recommends it) or lacks one of them.
const flac_calls* load_flac();
