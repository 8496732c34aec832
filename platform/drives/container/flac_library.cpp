#include "platform/drives/container/flac_library.h"

#include <dlfcn.h>

namespace {

template <typename call>
bool look_up(void* library, const char* name, call& to) {
  to = reinterpret_cast<call>(dlsym(library, name));
  return to != nullptr;
}

const flac_calls* load_once() {
  void* library = dlopen(TWINSPOT_FLAC_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static flac_calls calls;
  bool found =
      look_up(library, "FLAC__stream_decoder_new", calls.decoder_new) &&
      look_up(library, "FLAC__stream_decoder_init_stream", calls.init_stream) &&
      look_up(library, "FLAC__stream_decoder_process_single", calls.process_single) &&
      look_up(library, "FLAC__stream_decoder_get_state", calls.get_state) &&
      look_up(library, "FLAC__stream_decoder_get_decode_position", calls.get_decode_position) &&
      look_up(library, "FLAC__stream_decoder_delete", calls.decoder_delete);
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
