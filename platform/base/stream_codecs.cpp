#include "platform/base/stream_codecs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"

bool is_gzip(const unsigned char* at, std::size_t left) {
  return left >= 3 && at[0] == 0x1F && at[1] == 0x8B && at[2] == 8;
}

bool is_bzip2(const unsigned char* at, std::size_t left) {
  static const unsigned char block[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  static const unsigned char end[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
  return left >= 10 && std::memcmp(at, "BZh", 3) == 0 && at[3] >= '1' && at[3] <= '9' &&
         (std::memcmp(at + 4, block, 6) == 0 || std::memcmp(at + 4, end, 6) == 0);
}

bool is_xz(const unsigned char* at, std::size_t left) {
  static const unsigned char magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0};
  return left >= 6 && std::memcmp(at, magic, 6) == 0;
}

bool is_zstd(const unsigned char* at, std::size_t left) {
  if (left < 4) return false;
  const std::uint32_t magic = get_le32(at);
  return magic == 0xFD2FB528 || (magic & 0xFFFFFFF0) == 0x184D2A50;
}

namespace {

// Each codec is made only once its library has loaded.
class gzip_codec final : public stream_codec {
 public:
  explicit gzip_codec(int window_bits) : zlib_(*load_zlib()) {
    ok_ = zlib_.inflate_init2(&z_, window_bits) == Z_OK;
  }
  ~gzip_codec() override { zlib_.inflate_end(&z_); }
  codec_step run(const unsigned char*& in, std::size_t& in_left, unsigned char*& out,
                 std::size_t& out_left, bool /*input_done*/) override {
    if (!ok_) return codec_step::failed;
    z_.next_in = const_cast<unsigned char*>(in);
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT32_MAX));
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(out_left, UINT32_MAX));
    const std::size_t given_in = z_.avail_in, given_out = z_.avail_out;
    const int result = zlib_.inflate(&z_, Z_NO_FLUSH);
    in += given_in - z_.avail_in;
    in_left -= given_in - z_.avail_in;
    out += given_out - z_.avail_out;
    out_left -= given_out - z_.avail_out;
    if (result == Z_STREAM_END) return codec_step::ended;
    return result == Z_OK || result == Z_BUF_ERROR ? codec_step::more : codec_step::failed;
  }
  bool restart(const unsigned char* in, std::size_t in_left) override {
    return is_gzip(in, in_left) && zlib_.inflate_reset(&z_) == Z_OK;
  }

 private:
  const zlib_calls& zlib_;
  z_stream z_{};
  bool ok_ = false;
};

class bzip2_codec final : public stream_codec {
 public:
  bzip2_codec() : bzip2_(*load_bzip2()) { ok_ = bzip2_.decompress_init(&bz_, 0, 0) == BZ_OK; }
  ~bzip2_codec() override { bzip2_.decompress_end(&bz_); }
  codec_step run(const unsigned char*& in, std::size_t& in_left, unsigned char*& out,
                 std::size_t& out_left, bool /*input_done*/) override {
    if (!ok_) return codec_step::failed;
    bz_.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
    bz_.avail_in = static_cast<unsigned>(std::min<std::size_t>(in_left, UINT32_MAX));
    bz_.next_out = reinterpret_cast<char*>(out);
    bz_.avail_out = static_cast<unsigned>(std::min<std::size_t>(out_left, UINT32_MAX));
    const std::size_t given_in = bz_.avail_in, given_out = bz_.avail_out;
    const int result = bzip2_.decompress(&bz_);
    in += given_in - bz_.avail_in;
    in_left -= given_in - bz_.avail_in;
    out += given_out - bz_.avail_out;
    out_left -= given_out - bz_.avail_out;
    if (result == BZ_STREAM_END) return codec_step::ended;
    return result == BZ_OK ? codec_step::more : codec_step::failed;
  }
  bool restart(const unsigned char* in, std::size_t in_left) override {
    if (!is_bzip2(in, in_left)) return false;
    bzip2_.decompress_end(&bz_);
    bz_ = {};
    ok_ = bzip2_.decompress_init(&bz_, 0, 0) == BZ_OK;
    return ok_;
  }

 private:
  const bzip2_calls& bzip2_;
  bz_stream bz_{};
  bool ok_ = false;
};

class xz_codec final : public stream_codec {
 public:
  xz_codec() : lzma_(*load_lzma()) {
    ok_ = lzma_.stream_decoder(&x_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
  }
  ~xz_codec() override { lzma_.end(&x_); }
  codec_step run(const unsigned char*& in, std::size_t& in_left, unsigned char*& out,
                 std::size_t& out_left, bool input_done) override {
    if (!ok_) return codec_step::failed;
    x_.next_in = in;
    x_.avail_in = in_left;
    x_.next_out = out;
    x_.avail_out = out_left;
    const lzma_ret result = lzma_.code(&x_, input_done ? LZMA_FINISH : LZMA_RUN);
    in += in_left - x_.avail_in;
    in_left = x_.avail_in;
    out += out_left - x_.avail_out;
    out_left = x_.avail_out;
    if (result == LZMA_STREAM_END) return codec_step::ended;
    return result == LZMA_OK || result == LZMA_BUF_ERROR ? codec_step::more : codec_step::failed;
  }

 private:
  const lzma_calls& lzma_;
  lzma_stream x_ = LZMA_STREAM_INIT;
  bool ok_ = false;
};

class zstd_codec final : public stream_codec {
 public:
  zstd_codec() : zstd_(*load_zstd()), z_(zstd_.create_dctx()) {}
  ~zstd_codec() override { zstd_.free_dctx(z_); }
  codec_step run(const unsigned char*& in, std::size_t& in_left, unsigned char*& out,
                 std::size_t& out_left, bool /*input_done*/) override {
    if (z_ == nullptr) return codec_step::failed;
    ZSTD_inBuffer input = {in, in_left, 0};
    ZSTD_outBuffer output = {out, out_left, 0};
    const std::size_t result = zstd_.decompress_stream(z_, &output, &input);
    in += input.pos;
    in_left -= input.pos;
    out += output.pos;
    out_left -= output.pos;
    if (zstd_.is_error(result)) return codec_step::failed;
    return result == 0 ? codec_step::ended : codec_step::more;
  }
  // The decoder takes the next frame as it comes.
  bool restart(const unsigned char* in, std::size_t in_left) override {
    return is_zstd(in, in_left);
  }

 private:
  const zstd_calls& zstd_;
  ZSTD_DCtx* z_;
};

}  // namespace

std::unique_ptr<stream_codec> make_stream_codec(stream_kind kind) {
  switch (kind) {
    case stream_kind::gzip:
      return std::make_unique<gzip_codec>(15 + 16);
    case stream_kind::bzip2:
      return std::make_unique<bzip2_codec>();
    case stream_kind::xz:
      return std::make_unique<xz_codec>();
    case stream_kind::zstd:
      return std::make_unique<zstd_codec>();
    case stream_kind::none:
      break;
  }
  return nullptr;
}

std::unique_ptr<stream_codec> make_deflate_codec() {
  return std::make_unique<gzip_codec>(-15);
}
