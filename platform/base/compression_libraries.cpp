#include "platform/base/compression_libraries.h"

#include "platform/base/library_calls.h"

namespace {

const zlib_calls* load_zlib_once() {
  static zlib_calls calls;
  return load_library_calls(TWINSPOT_ZLIB_SONAME, calls, [](void* library, zlib_calls& to) {
    return look_up_call(library, "inflateInit2_", to.inflate_init2_) &&
           look_up_call(library, "inflate", to.inflate) &&
           look_up_call(library, "inflateEnd", to.inflate_end) &&
           look_up_call(library, "inflateReset", to.inflate_reset) &&
           look_up_call(library, "inflateSetDictionary", to.inflate_set_dictionary);
  });
}

const bzip2_calls* load_bzip2_once() {
  static bzip2_calls calls;
  return load_library_calls(TWINSPOT_BZIP2_SONAME, calls, [](void* library, bzip2_calls& to) {
    return look_up_call(library, "BZ2_bzDecompressInit", to.decompress_init) &&
           look_up_call(library, "BZ2_bzDecompress", to.decompress) &&
           look_up_call(library, "BZ2_bzDecompressEnd", to.decompress_end);
  });
}

const lzma_calls* load_lzma_once() {
  static lzma_calls calls;
  return load_library_calls(TWINSPOT_LZMA_SONAME, calls, [](void* library, lzma_calls& to) {
    return look_up_call(library, "lzma_code", to.code) &&
           look_up_call(library, "lzma_end", to.end) &&
           look_up_call(library, "lzma_stream_decoder", to.stream_decoder) &&
           look_up_call(library, "lzma_raw_decoder", to.raw_decoder) &&
           look_up_call(library, "lzma_properties_decode", to.properties_decode) &&
           look_up_call(library, "lzma_lzma_preset", to.lzma_preset) &&
           look_up_call(library, "lzma_index_buffer_decode", to.index_buffer_decode) &&
           look_up_call(library, "lzma_index_uncompressed_size", to.index_uncompressed_size) &&
           look_up_call(library, "lzma_index_file_size", to.index_file_size) &&
           look_up_call(library, "lzma_index_end", to.index_end);
  });
}

const zstd_calls* load_zstd_once() {
  static zstd_calls calls;
  return load_library_calls(TWINSPOT_ZSTD_SONAME, calls, [](void* library, zstd_calls& to) {
    return look_up_call(library, "ZSTD_createDCtx", to.create_dctx) &&
           look_up_call(library, "ZSTD_freeDCtx", to.free_dctx) &&
           look_up_call(library, "ZSTD_DCtx_reset", to.dctx_reset) &&
           look_up_call(library, "ZSTD_DCtx_setParameter", to.dctx_set_parameter) &&
           look_up_call(library, "ZSTD_decompressStream", to.decompress_stream) &&
           look_up_call(library, "ZSTD_decompressDCtx", to.decompress_dctx) &&
           look_up_call(library, "ZSTD_isError", to.is_error) &&
           look_up_call(library, "ZSTD_getFrameContentSize", to.get_frame_content_size) &&
           look_up_call(library, "ZSTD_getFrameHeader", to.get_frame_header) &&
           look_up_call(library, "ZSTD_findFrameCompressedSize", to.find_frame_compressed_size);
  });
}

const char* soname_of(compression_library library) {
  switch (library) {
    case compression_library::zlib:
      return TWINSPOT_ZLIB_SONAME;
    case compression_library::bzip2:
      return TWINSPOT_BZIP2_SONAME;
    case compression_library::lzma:
      return TWINSPOT_LZMA_SONAME;
    case compression_library::zstd:
      break;
  }
  return TWINSPOT_ZSTD_SONAME;
}

}  // namespace

const zlib_calls* load_zlib() {
  static const zlib_calls* const loaded = load_zlib_once();
  return loaded;
}

const bzip2_calls* load_bzip2() {
  static const bzip2_calls* const loaded = load_bzip2_once();
  return loaded;
}

const lzma_calls* load_lzma() {
  static const lzma_calls* const loaded = load_lzma_once();
  return loaded;
}

const zstd_calls* load_zstd() {
  static const zstd_calls* const loaded = load_zstd_once();
  return loaded;
}

bool library_loads(compression_library library) {
  switch (library) {
    case compression_library::zlib:
      return load_zlib() != nullptr;
    case compression_library::bzip2:
      return load_bzip2() != nullptr;
    case compression_library::lzma:
      return load_lzma() != nullptr;
    case compression_library::zstd:
      break;
  }
  return load_zstd() != nullptr;
}

std::string library_missing(compression_library library) {
  return std::string(soname_of(library)) + " cannot be loaded";
}
