#include "platform/drives/container/flac_library.h"

#include <dlfcn.h>

#include "platform/base/library_calls.h"

namespace {

const flac_calls* load_once() {
  void* library = dlopen(TWINSPOT_FLAC_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static flac_calls calls;
  bool found = look_up_call(library, "FLAC__stream_decoder_new", calls.decoder_new) &&
               look_up_call(library, "FLAC__stream_decoder_init_stream", calls.init_stream) &&
               look_up_call(library, "FLAC__stream_decoder_process_single", calls.process_single) &&
               look_up_call(library, "FLAC__stream_decoder_get_state", calls.get_state) &&
               look_up_call(library, "FLAC__stream_decoder_get_decode_position",
                            calls.get_decode_position) &&
               look_up_call(library, "FLAC__stream_decoder_delete", calls.decoder_delete);
  if (!found) {
    dlclose(library);
    return nullptr;
  }
  return &calls;
}

}  // namespace

const flac_calls* load_flac() {
  static const flac_calls* const loaded = load_once();
  return loaded;
}
