// The decoders behind the compression streams, one a format (gzip, bzip2, xz, zstd, and the
// raw deflate of a ZIP member), each driven over buffers its caller owns, so that one loop
// reads every format into memory.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/base/compressed_stream.h"

enum class codec_step { more, ended, failed };

/// One decoder's state, fed and drained a buffer at a time.
struct stream_codec {
  virtual ~stream_codec() = default;
  /// Decodes from `in` into `out`, each pointer moved past and each count less by what was
  /// used; `input_done` says that no input follows what `in` holds.
  virtual codec_step run(const unsigned char*& in, std::size_t& in_left, unsigned char*& out,
                         std::size_t& out_left, bool input_done) = 0;
  /// After a stream ended with input left over: whether another stream begins there (and the
  /// codec is ready for it); otherwise the rest is trailing bytes the tools ignore too.
  virtual bool restart(const unsigned char* /*in*/, std::size_t /*in_left*/) { return false; }
};

/// Whether the `left` bytes at `at` begin a gzip member of the deflate method.
bool is_gzip(const unsigned char* at, std::size_t left);
/// Whether they begin a bzip2 stream: its header, then a block or the end-of-stream mark.
bool is_bzip2(const unsigned char* at, std::size_t left);
/// Whether they begin an xz stream.
bool is_xz(const unsigned char* at, std::size_t left);
/// Whether they begin a zstd frame or a skippable frame.
bool is_zstd(const unsigned char* at, std::size_t left);

/// The decoder of a `kind` stream; its library must have loaded (library_loads). nullptr for
/// none.
std::unique_ptr<stream_codec> make_stream_codec(stream_kind kind);
/// The decoder of raw deflate data; zlib must have loaded.
std::unique_ptr<stream_codec> make_deflate_codec();
