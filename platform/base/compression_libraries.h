// The compression libraries (zlib, libbz2, liblzma, libzstd), loaded by their shared-object
// names when a stream first needs one rather than bound by the dynamic loader at start: most
// runs read a host tree, a plain image or a stored archive and never inflate a byte, and every
// library bound at start costs each run its mapping and its relocations.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: the window a frame claims
#include <zstd.h>

#include <string>

enum class compression_library { zlib, bzip2, lzma, zstd };

/// The inflate calls of zlib.
struct zlib_calls {
  decltype(&inflateInit2_) inflate_init2_ = nullptr;
  decltype(&::inflate) inflate = nullptr;
  decltype(&inflateEnd) inflate_end = nullptr;
  decltype(&inflateReset) inflate_reset = nullptr;
  decltype(&inflateSetDictionary) inflate_set_dictionary = nullptr;
  /// inflateInit2: `stream` set up for `window_bits` (negative: raw deflate; +16: gzip).
  int inflate_init2(z_stream* stream, int window_bits) const {
    return inflate_init2_(stream, window_bits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  }
};

/// The decompression calls of libbz2.
struct bzip2_calls {
  decltype(&BZ2_bzDecompressInit) decompress_init = nullptr;
  decltype(&BZ2_bzDecompress) decompress = nullptr;
  decltype(&BZ2_bzDecompressEnd) decompress_end = nullptr;
};

/// The decoder calls of liblzma.
struct lzma_calls {
  decltype(&lzma_code) code = nullptr;
  decltype(&lzma_end) end = nullptr;
  decltype(&lzma_stream_decoder) stream_decoder = nullptr;
  decltype(&lzma_raw_decoder) raw_decoder = nullptr;
  decltype(&lzma_properties_decode) properties_decode = nullptr;
  decltype(&lzma_lzma_preset) lzma_preset = nullptr;
  decltype(&lzma_index_buffer_decode) index_buffer_decode = nullptr;
  decltype(&lzma_index_uncompressed_size) index_uncompressed_size = nullptr;
  decltype(&lzma_index_file_size) index_file_size = nullptr;
  decltype(&lzma_index_end) index_end = nullptr;
};

/// The decompression calls of libzstd.
struct zstd_calls {
  decltype(&ZSTD_createDCtx) create_dctx = nullptr;
  decltype(&ZSTD_freeDCtx) free_dctx = nullptr;
  decltype(&ZSTD_DCtx_reset) dctx_reset = nullptr;
  decltype(&ZSTD_DCtx_setParameter) dctx_set_parameter = nullptr;
  decltype(&ZSTD_decompressStream) decompress_stream = nullptr;
  decltype(&ZSTD_decompressDCtx) decompress_dctx = nullptr;
  decltype(&ZSTD_isError) is_error = nullptr;
  decltype(&ZSTD_getFrameContentSize) get_frame_content_size = nullptr;
  decltype(&ZSTD_getFrameHeader) get_frame_header = nullptr;
  decltype(&ZSTD_findFrameCompressedSize) find_frame_compressed_size = nullptr;
};

/// Each library's calls, loaded once on first use by any thread; nullptr when the library
/// cannot be loaded or lacks one of them.
const zlib_calls* load_zlib();
const bzip2_calls* load_bzip2();
const lzma_calls* load_lzma();
const zstd_calls* load_zstd();

/// Whether `library` can be loaded (loading it if it is not yet).
bool library_loads(compression_library library);
/// The reason a refusal gives when `library` cannot be loaded: "libz.so.1 cannot be loaded".
std::string library_missing(compression_library library);
