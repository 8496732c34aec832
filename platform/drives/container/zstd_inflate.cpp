#include "platform/drives/container/zstd_inflate.h"

#include <zstd.h>

std::size_t zstd_into(const std::uint8_t* input, std::size_t input_length, std::uint8_t* output,
                      std::size_t output_length) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return 0;
  // A frame may claim a window larger than the cluster; none is needed beyond what it fills.
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, 27);
  ZSTD_inBuffer in{input, input_length, 0};
  ZSTD_outBuffer out{output, output_length, 0};
  while (out.pos < out.size && in.pos < in.size) {
    const std::size_t before = in.pos + out.pos;
    const std::size_t result = ZSTD_decompressStream(context, &out, &in);
    if (ZSTD_isError(result) || in.pos + out.pos == before) break;
  }
  ZSTD_freeDCtx(context);
  return out.pos;
}
