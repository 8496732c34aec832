#include "platform/drives/container/flac_library.h"

#include "platform/base/library_calls.h"

namespace {

const flac_calls* load_once() {
  static flac_calls calls;
  return load_library_calls(TWINSPOT_FLAC_SONAME, calls, [](void* library, flac_calls& to) {
    return look_up_call(library, "FLAC__stream_decoder_new", to.decoder_new) &&
           look_up_call(library, "FLAC__stream_decoder_init_stream", to.init_stream) &&
           look_up_call(library, "FLAC__stream_decoder_process_single", to.process_single) &&
           look_up_call(library, "FLAC__stream_decoder_get_state", to.get_state) &&
           look_up_call(library, "FLAC__stream_decoder_get_decode_position",
                        to.get_decode_position) &&
           look_up_call(library, "FLAC__stream_decoder_delete", to.decoder_delete);
  });
}

}  // namespace

const flac_calls* load_flac() {
  static const flac_calls* const loaded = load_once();
  return loaded;
}
