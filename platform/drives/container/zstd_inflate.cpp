#include "platform/drives/container/zstd_inflate.h"

#include "platform/base/compression_libraries.h"

namespace {

// A frame may claim a window larger than the cluster; none is needed beyond what it fills.
constexpr int window_log_max = 27;

// One decompression context a thread, reset for each cluster rather than made again.
struct zstd_context {
  const zstd_calls& zstd;
  ZSTD_DCtx* context = zstd.create_dctx();
  ~zstd_context() { zstd.free_dctx(context); }
};

// The usual cluster, one frame that fills the output exactly, decoded in one step straight into
// it; 0 for anything else, which the stream decoder then takes as it comes. A frame the stream
// decoder would refuse for its window is left to it.
std::size_t whole_frame(const zstd_calls& zstd, ZSTD_DCtx* context, const std::uint8_t* input,
                        std::size_t input_length, std::uint8_t* output, std::size_t output_length) {
  ZSTD_frameHeader header;
  if (zstd.get_frame_header(&header, input, input_length) != 0 || header.frameType != ZSTD_frame ||
      header.windowSize > (std::uint64_t{1} << window_log_max)) {
    return 0;
  }
  const std::size_t frame = zstd.find_frame_compressed_size(input, input_length);
  if (zstd.is_error(frame)) return 0;
  const std::size_t made = zstd.decompress_dctx(context, output, output_length, input, frame);
  return !zstd.is_error(made) && made == output_length ? made : 0;
}

}  // namespace

std::size_t zstd_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                      std::size_t output_length) {
  // The qcow2 reader refuses a zstd image at open when libzstd cannot be loaded.
  const zstd_calls* loaded = load_zstd();
  if (loaded == nullptr) return 0;
  const zstd_calls& zstd = *loaded;
  thread_local zstd_context held{zstd};
  ZSTD_DCtx* context = held.context;
  if (context == nullptr) return 0;
  zstd.dctx_reset(context, ZSTD_reset_session_and_parameters);
  if (output_length > 0) {
    const std::size_t made = whole_frame(zstd, context, input, input_length, output, output_length);
    if (made != 0) return made;
    zstd.dctx_reset(context, ZSTD_reset_session_and_parameters);
  }
  zstd.dctx_set_parameter(context, ZSTD_d_windowLogMax, window_log_max);
  ZSTD_inBuffer in{input, input_length, 0};
  ZSTD_outBuffer out{output, output_length, 0};
  while (out.pos < out.size && in.pos < in.size) {
    const std::size_t before = in.pos + out.pos;
    const std::size_t result = zstd.decompress_stream(context, &out, &in);
    if (zstd.is_error(result) || in.pos + out.pos == before) break;
  }
  return out.pos;
}
