#include "platform/drives/container/chd_codecs.h"

#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/drives/container/cd_ecc.h"
#include "platform/drives/container/chd_huffman.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/flac_library.h"

namespace {

// One decoder a thread, set up again for each hunk: its tables and dictionary stay allocated.
struct lzma_decoder {
  const lzma_calls& lzma;
  lzma_stream stream = LZMA_STREAM_INIT;
  ~lzma_decoder() { lzma.end(&stream); }
};

bool lzma_hunk(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
               std::size_t hunk_bytes) {
  // An image whose codecs need liblzma is refused at open when it cannot be loaded.
  const lzma_calls* loaded = load_lzma();
  if (loaded == nullptr) return false;
  const lzma_calls& lzma = *loaded;
  // No back reference reaches further than the hunk, so a dictionary of its size serves
  // whatever the writer chose.
  lzma_options_lzma options{};
  if (lzma.lzma_preset(&options, 0)) return false;
  options.dict_size = std::max<std::uint32_t>(LZMA_DICT_SIZE_MIN, hunk_bytes);
  options.lc = 3;
  options.lp = 0;
  options.pb = 2;
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  thread_local lzma_decoder decoder{lzma};
  lzma_stream& stream = decoder.stream;
  if (lzma.raw_decoder(&stream, filters) != LZMA_OK) return false;
  stream.next_in = input;
  stream.avail_in = length;
  stream.next_out = output;
  stream.avail_out = hunk_bytes;
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && stream.avail_out > 0) {
    const std::size_t before = stream.avail_in + stream.avail_out;
    result = lzma.code(&stream, stream.avail_in > 0 ? LZMA_RUN : LZMA_FINISH);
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
  std::size_t read_at = 0;  // in `stream`, the header included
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

FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                        void* data) {
  *offset = static_cast<flac_hunk*>(data)->read_at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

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

// Decodes the frames at `input` into `output_bytes` of 16-bit stereo samples; `used` (when
// given) is set to how many input bytes the frames took.
bool flac_samples(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                  std::size_t output_bytes, std::uint32_t block_samples, bool big_endian,
                  std::size_t* used = nullptr) {
  flac_hunk hunk{flac_header(block_samples), 0, output, output_bytes / 4, big_endian};
  const std::size_t header_size = hunk.stream.size();
  hunk.stream.insert(hunk.stream.end(), input, input + length);
  const flac_calls* flac = load_flac();
  if (flac == nullptr) return false;
  FLAC__StreamDecoder* decoder = flac->decoder_new();
  if (decoder == nullptr) return false;
  bool good =
      flac->init_stream(decoder, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                        nullptr, flac_error, &hunk) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  while (good && hunk.samples_left > 0) {
    good = flac->process_single(decoder) &&
           flac->get_state(decoder) != FLAC__STREAM_DECODER_END_OF_STREAM;
  }
  // The last frame may be the stream's end: what counts is that every sample came.
  bool filled = hunk.samples_left == 0;
  if (used != nullptr) {
    FLAC__uint64 position = 0;
    filled = filled && flac->get_decode_position(decoder, &position) && position >= header_size &&
             position <= hunk.stream.size();
    *used = filled ? static_cast<std::size_t>(position - header_size) : 0;
  }
  flac->decoder_delete(decoder);
  return filled;
}

bool flac_hunk_bytes(const std::uint8_t* input, std::size_t length, std::uint8_t* output,
                     std::size_t hunk_bytes) {
  // The first byte says in which byte order the samples were taken.
  if (length < 1 || (input[0] != 'L' && input[0] != 'B') || hunk_bytes % 4 != 0) return false;
  return flac_samples(input + 1, length - 1, output, hunk_bytes, flac_block_samples(hunk_bytes),
                      input[0] == 'B');
}

constexpr std::size_t cd_frame_bytes = 2448;  // a sector's 2352 bytes, then 96 of subcode
constexpr std::size_t cd_data_bytes = 2352;
constexpr std::size_t cd_subcode_bytes = 96;

// cdfl: the sectors as FLAC audio of big-endian samples, in blocks of at most one sector.
std::uint32_t cd_flac_block_samples(std::size_t data_bytes) {
  std::size_t samples = data_bytes / 4;
  while (samples > cd_data_bytes) samples /= 2;
  return static_cast<std::uint32_t>(samples);
}

// The sectors' data (frames * 2352 bytes) and subcode (frames * 96) of a CD hunk; `ecc`, for
// cdzl and cdlz, the bitmap of the sectors whose sync and parity were left out.
bool cd_parts(std::uint32_t codec, const std::uint8_t* input, std::size_t length,
              std::size_t frames, std::vector<std::uint8_t>& data,
              std::vector<std::uint8_t>& subcode, const std::uint8_t*& ecc) {
  std::size_t rest = 0;
  ecc = nullptr;
  if (codec == chd_tag("cdfl")) {
    if (!flac_samples(input, length, data.data(), data.size(), cd_flac_block_samples(data.size()),
                      true, &rest)) {
      return false;
    }
  } else {
    const std::size_t ecc_bytes = (frames + 7) / 8;
    const int length_bytes = frames * cd_frame_bytes < 65536 ? 2 : 3;
    const std::size_t header = ecc_bytes + length_bytes;
    if (length < header) return false;
    const std::size_t base = get_be(input + ecc_bytes, length_bytes);
    if (base > length - header) return false;
    const bool good =
        codec == chd_tag("cdlz")
            ? lzma_hunk(input + header, base, data.data(), data.size())
            : inflate_into(input + header, base, data.data(), data.size(), true) == data.size();
    if (!good) return false;
    ecc = input;
    rest = header + base;
  }
  if (rest > length) return false;
  return inflate_into(input + rest, length - rest, subcode.data(), subcode.size(), true) ==
         subcode.size();
}

bool cd_hunk(std::uint32_t codec, const std::uint8_t* input, std::size_t length,
             std::uint8_t* output, std::size_t hunk_bytes) {
  const std::size_t frames = hunk_bytes / cd_frame_bytes;
  if (frames == 0 || hunk_bytes % cd_frame_bytes != 0) return false;
  std::vector<std::uint8_t> data(frames * cd_data_bytes), subcode(frames * cd_subcode_bytes);
  const std::uint8_t* ecc = nullptr;
  if (!cd_parts(codec, input, length, frames, data, subcode, ecc)) return false;
  static const std::uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    std::uint8_t* sector = output + frame * cd_frame_bytes;
    std::memcpy(sector, &data[frame * cd_data_bytes], cd_data_bytes);
    std::memcpy(sector + cd_data_bytes, &subcode[frame * cd_subcode_bytes], cd_subcode_bytes);
    if (ecc != nullptr && (ecc[frame / 8] >> (frame % 8) & 1)) {
      std::memcpy(sector, sync, sizeof sync);
      cd_ecc_generate(sector);
    }
  }
  return true;
}

}  // namespace

bool chd_codec_known(std::uint32_t codec) {
  if (codec == chd_tag("flac") || codec == chd_tag("cdfl")) return load_flac() != nullptr;
  return codec == chd_tag("zlib") || codec == chd_tag("lzma") || codec == chd_tag("huff") ||
         chd_cd_codec(codec);
}

std::string chd_codec_library_missing(std::uint32_t codec) {
  // A CD's subcode is deflated whatever codec its sectors use.
  const bool deflates = codec == chd_tag("zlib") || chd_cd_codec(codec);
  if (deflates && !library_loads(compression_library::zlib)) {
    return library_missing(compression_library::zlib);
  }
  const bool lzma = codec == chd_tag("lzma") || codec == chd_tag("cdlz");
  if (lzma && !library_loads(compression_library::lzma)) {
    return library_missing(compression_library::lzma);
  }
  return "";
}

bool chd_cd_codec(std::uint32_t codec) {
  return codec == chd_tag("cdzl") || codec == chd_tag("cdlz") || codec == chd_tag("cdfl");
}

bool chd_decompress(std::uint32_t codec, const std::uint8_t* input, std::size_t length,
                    std::uint8_t* output, std::size_t hunk_bytes) {
  if (codec == chd_tag("zlib")) {
    return inflate_into(input, length, output, hunk_bytes, true) == hunk_bytes;
  }
  if (codec == chd_tag("lzma")) return lzma_hunk(input, length, output, hunk_bytes);
  if (codec == chd_tag("huff")) return huffman_hunk(input, length, output, hunk_bytes);
  if (codec == chd_tag("flac")) return flac_hunk_bytes(input, length, output, hunk_bytes);
  if (chd_cd_codec(codec)) return cd_hunk(codec, input, length, output, hunk_bytes);
  return false;
}
