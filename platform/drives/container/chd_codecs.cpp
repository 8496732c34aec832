#include "platform/drives/container/chd_codecs.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>

#include <cstring>

#include "platform/drives/container/chd_huffman.h"
#include "platform/drives/container/container_io.h"

namespace {

// One decoder a thread, set up again for each hunk: its tables and dictionary stay allocated.
struct lzma_decoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~lzma_decoder() { lzma_end(&stream); }
};

bool lzma_hunk(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
               std::size_t hunk_bytes) {
  // No back reference reaches further than the hunk, so a dictionary of its size serves
  // whatever the writer chose.
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 0)) return false;
  options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, hunk_bytes);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  thread_local lzma_decoder decoder;
  lzma_stream& stream = decoder.stream;
  if (lzma_raw_decoder(&stream, filters) != LZMA_OK) return false;
  stream.next_in = input;
  stream.avail_in = length;
  stream.next_out = output;
  stream.avail_out = hunk_bytes;
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out > 0) {
    const std::size_t before = stream.avail_in + stream.avail_out;
    result = lzma_code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
    if (stream.avail_in + stream.avail_out == before) break;
  }
  return stream.avail_out == 0;
}

bool huffman_hunk(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                  std::size_t hunk_bytes) {
  chd_bits bits(input, length);
  chd_huffman code(256, 16);
  if (!code.import_huffman(bits)) return false;
  for (std::size_t i = 0; i < hunk_bytes; ++i)
    output[i] = static_cast<std::uint8_t>(code.decode(bits));
  return !bits.overflowed();
}

// The FLAC frames of a hunk, behind the stream header the writer leaves out.
struct flac_hunk {
  std::vector<std::uint8_t> stream;
  std::size_t read_at = 0;
  std::uint8_t* output;
  std::size_t samples_left;  // stereo sample pairs still wanted
  bool big_endian;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                        size_t* bytes, void* data) {
  auto* hunk = static_cast<flac_hunk*>(data);
  const std::size_t left = hunk->stream.size() - hunk->read_at;
  if (left == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  *bytes = std::min(*bytes, left);
  std::memcpy(buffer, &hunk->stream[hunk->read_at], *bytes);
  hunk->read_at += *bytes;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const channels[], void* data) {
  auto* hunk = static_cast<flac_hunk*>(data);
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const std::size_t samples = std::min<std::size_t>(frame->header.blocksize, hunk->samples_left);
  for (std::size_t i = 0; i < samples; ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      const auto value = static_cast<std::uint16_t>(channels[channel][i]);
      hunk->output[0] = static_cast<std::uint8_t>(hunk->big_endian ? value >> 8 : value);
      hunk->output[1] = static_cast<std::uint8_t>(hunk->big_endian ? value : value >> 8);
      hunk->output += 2;
    }
  }
  hunk->samples_left -= samples;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// The stream header the frames need: a last STREAMINFO block for 44.1 kHz 16-bit stereo in
// blocks of `block_samples`, sizes and totals unknown.
std::vector<std::uint8_t> flac_header(std::uint32_t block_samples) {
  std::vector<std::uint8_t> header = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22};
  header.resize(8 + 34, 0);
  header[8] = header[10] = static_cast<std::uint8_t>(block_samples >> 8);
  header[9] = header[11] = static_cast<std::uint8_t>(block_samples);
  // 20 bits of sample rate (44100), 3 of channels less one, 5 of bits per sample less one.
  header[18] = 0x0A;
  header[19] = 0xC4;
  header[20] = 0x42;
  header[21] = 0xF0;
  return header;
}

// `hunk_bytes` in samples of 4 bytes, halved down to a block of at most 2048 samples.
std::uint32_t flac_block_samples(std::size_t hunk_bytes) {
  std::size_t samples = hunk_bytes / 4;
  while (samples > 2048) samples /= 2;
  return static_cast<std::uint32_t>(samples);
}

bool flac_samples(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                  std::size_t output_bytes, std::uint32_t block_samples, bool big_endian) {
  flac_hunk hunk{flac_header(block_samples), 0, output, output_bytes / 4, big_endian};
  hunk.stream.insert(hunk.stream.end(), input, input + length);
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) return false;
  bool good = FLAC__stream_decoder_init_stream(decoder, flac_read, nullptr, nullptr, nullptr,
                                               nullptr, flac_write, nullptr, flac_error,
                                               &hunk) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  while (good && hunk.samples_left > 0) {
    good = FLAC__stream_decoder_process_single(decoder) &&
           FLAC__stream_decoder_get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM;
  }
  FLAC__stream_decoder_delete(decoder);
  return hunk.samples_left == 0;
}

bool flac_hunk_bytes(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                     std::size_t hunk_bytes) {
  // The first byte says in which byte order the samples were taken.
  if (length < 1 || (input[0] != 'L' && input[0] != 'B') || hunk_bytes % 4 != 0) return false;
  return flac_samples(input + 1, length - 1, output, hunk_bytes, flac_block_samples(hunk_bytes),
                      input[0] == 'B');
}

}  // namespace

bool chd_codec_known(std::uint32_t codec) {
  return codec == chd_tag("zlib") || codec == chd_tag("lzma") || codec == chd_tag("huff") ||
         codec == chd_tag("flac");
}

bool chd_decompress(std::uint32_t codec, const std::uint8_t* input, std::size_t length,
                    std::uint8_t* output, std::size_t hunk_bytes) {
  if (codec == chd_tag("zlib")) {
    return inflate_into(input, length, output, hunk_bytes, true) == hunk_bytes;
  }
  if (codec == chd_tag("lzma")) return lzma_hunk(input, length, output, hunk_bytes);
  if (codec == chd_tag("huff")) return huffman_hunk(input, length, output, hunk_bytes);
  if (codec == chd_tag("flac")) return flac_hunk_bytes(input, length, output, hunk_bytes);
  return false;
}
