#include "platform/drives/container/zstd_inflate.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: the window a frame claims
#include <zstd.h>

namespace {

// A frame may claim a window larger than the cluster; none is needed beyond what it fills.
constexpr int window_log_max = 27;

// One decompression context a thread, reset for each cluster rather than made again.
struct zstd_context {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~zstd_context() { ZSTD_freeDCtx(context); }
};

// The usual cluster, one frame that fills the output exactly, decoded in one step straight into
// it; 0 for anything else, which the stream decoder then takes as it comes. A frame the stream
// decoder would refuse for its window is left to it.
std::size_t whole_frame(ZSTD_DCtx* context, const std::uint8_t* input, std::size_t input_length,
                        std::uint8_t* output, std::size_t output_length) {
  ZSTD_frameHeader header;
  if (ZSTD_getFrameHeader(&header, input, input_length) != 0 ||
      header.frameType != ZSTD_frame ||
      header.windowSize > (std::uint64_t{1} << window_log_max)) {
    return 0;
  }
  const std::size_t frame = ZSTD_findFrameCompressedSize(input, input_length);
  if (ZSTD_isError(frame)) return 0;
  const std::size_t made = ZSTD_decompressDCtx(context, output, output_length, input, frame);
  return !ZSTD_isError(made) && made == output_length ? made : 0;
}

}  // namespace

std::size_t zstd_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                      std::size_t output_length) {
  thread_local zstd_context held;
  ZSTD_DCtx* context = held.context;
  if (context == nullptr) return 0;
  ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
  if (output_length > 0) {
    const std::size_t made = whole_frame(context, input, input_length, output, output_length);
    if (made != 0) return made;
    ZSTD_DCtx_reset(context, ZSTD_reset_session_and_parameters);
  }
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, window_log_max);
  ZSTD_inBuffer in{input, input_length, 0};
  ZSTD_outBuffer out{output, output_length, 0};
  while (out.pos < out.size && in.pos < in.size) {
    const std::size_t before = in.pos + out.pos;
    const std::size_t result = ZSTD_decompressStream(context, &out, &in);
    if (ZSTD_isError(result) || in.pos + out.pos == before) break;
  }
  return out.pos;
}
