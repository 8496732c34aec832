#include "platform/base/compressed_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/compression_libraries.h"
#include "platform/base/mapped_bytes.h"
#include "platform/base/stream_codecs.h"

namespace {

constexpr std::uint64_t largest_budget = std::uint64_t{4} << 30;
constexpr std::size_t input_chunk = std::size_t{1} << 20;
constexpr std::size_t least_output = std::size_t{1} << 20;

compression_library library_of(stream_kind kind) {
  switch (kind) {
    case stream_kind::bzip2:
      return compression_library::bzip2;
    case stream_kind::xz:
      return compression_library::lzma;
    case stream_kind::zstd:
      return compression_library::zstd;
    default:
      break;
  }
  return compression_library::zlib;
}

struct pump_input {
  const byte_source& source;
  std::uint64_t offset;
  std::uint64_t end;
};

enum class pumped { whole, damaged, short_input, over_budget };

// Runs `decoder` over the input into `out` (at most `limit` bytes kept, one more to tell that
// there were more), until a stream ends with nothing after it; `used` is how many it holds.
pumped pump(stream_codec& decoder, pump_input input, std::uint64_t limit, mapped_bytes& out,
            std::uint64_t& used) {
  std::vector<unsigned char> chunk(static_cast<std::size_t>(
      std::min<std::uint64_t>(input_chunk, std::max<std::uint64_t>(input.end - input.offset, 1))));
  const unsigned char* in = chunk.data();
  std::size_t in_left = 0;
  std::uint64_t at = input.offset;
  used = 0;
  for (;;) {
    if (in_left == 0 && at < input.end) {
      in_left = input.source.read(
          at, chunk.data(),
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), input.end - at)));
      if (in_left == 0) return pumped::short_input;
      at += in_left;
      in = chunk.data();
    }
    if (used == std::min<std::uint64_t>(out.capacity(), limit + 1)) {
      if (used > limit) return pumped::over_budget;
      const std::uint64_t grown = std::max<std::uint64_t>(2 * used, least_output);
      if (!out.reserve(std::min(grown, limit + 1))) return pumped::over_budget;
    }
    unsigned char* next = out.data() + used;
    std::size_t out_left =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.capacity(), limit + 1) - used);
    const std::size_t had_in = in_left, had_out = out_left;
    const codec_step result = decoder.run(in, in_left, next, out_left, at >= input.end);
    used += had_out - out_left;
    if (result == codec_step::failed) return pumped::damaged;
    if (result == codec_step::ended) {
      if (in_left == 0 && at >= input.end) break;
      if (in_left == 0) continue;  // read on to see whether another stream follows
      if (!decoder.restart(in, in_left)) break;
    } else if (had_in == in_left && had_out == out_left && in_left > 0) {
      return pumped::damaged;  // the decoder takes no more of what it was given
    } else if (in_left == 0 && at >= input.end && had_out == out_left) {
      return pumped::short_input;
    }
  }
  return used > limit ? pumped::over_budget : pumped::whole;
}

// What the stream says of its own unpacked size, before it is unpacked: an xz stream's index
// (exact when that one stream fills the source), a gzip member's size field (modulo 4 GiB), a
// zstd frame's content size. 0 when it says nothing.
struct stated_size {
  std::uint64_t bytes = 0;
  bool exact = false;
};

stated_size xz_stated_size(const byte_source& source) {
  std::uint8_t footer[12];
  const std::uint64_t size = source.size();
  if (size < 24 || source.read(size - 12, footer, 12) != 12 || footer[10] != 'Y' ||
      footer[11] != 'Z') {
    return {};
  }
  const std::uint64_t index_bytes = (std::uint64_t{get_le32(footer + 4)} + 1) * 4;
  if (index_bytes > size - 24 || index_bytes > (std::uint64_t{1} << 26)) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(index_bytes));
  if (source.read(size - 12 - index_bytes, bytes.data(), bytes.size()) != bytes.size()) return {};
  lzma_index* index = nullptr;
  std::uint64_t memory = UINT64_MAX;
  std::size_t used = 0;
  stated_size stated;
  const lzma_calls& lzma = *load_lzma();
  if (lzma.index_buffer_decode(&index, &memory, nullptr, bytes.data(), &used, bytes.size()) ==
      LZMA_OK) {
    stated.bytes = lzma.index_uncompressed_size(index);
    stated.exact = lzma.index_file_size(index) == size;
    lzma.index_end(index, nullptr);
  }
  return stated;
}

stated_size stated_size_of(const byte_source& source, stream_kind kind) {
  std::uint8_t field[18];
  const std::uint64_t size = source.size();
  switch (kind) {
    case stream_kind::xz:
      return xz_stated_size(source);
    case stream_kind::gzip:
      if (size >= 18 && source.read(size - 4, field, 4) == 4) return {get_le32(field), false};
      break;
    case stream_kind::zstd: {
      const std::size_t got = source.read(0, field, sizeof field);
      const unsigned long long content = load_zstd()->get_frame_content_size(field, got);
      if (content != ZSTD_CONTENTSIZE_UNKNOWN && content != ZSTD_CONTENTSIZE_ERROR) {
        return {content, false};
      }
      break;
    }
    default:
      break;
  }
  return {};
}

}  // namespace

stream_kind stream_kind_of(const std::uint8_t* head, std::size_t length) {
  if (is_gzip(head, length)) return stream_kind::gzip;
  if (is_bzip2(head, length)) return stream_kind::bzip2;
  if (is_xz(head, length)) return stream_kind::xz;
  if (length >= 4 && get_le32(head) == 0xFD2FB528) return stream_kind::zstd;
  return stream_kind::none;
}

stream_kind stream_kind_of(const byte_source& source) {
  unsigned char head[10] = {};
  return stream_kind_of(head, source.read(0, head, sizeof head));
}

const char* stream_name(stream_kind kind) {
  switch (kind) {
    case stream_kind::gzip:
      return "gzip";
    case stream_kind::bzip2:
      return "bzip2";
    case stream_kind::xz:
      return "xz";
    case stream_kind::zstd:
      return "zstd";
    case stream_kind::none:
      break;
  }
  return "";
}

namespace {

// The budget as the system gives it now: what memory is available, at most largest_budget.
std::uint64_t budget_from_system() {
  std::uint64_t budget = largest_budget;
  FILE* info = std::fopen("/proc/meminfo", "re");
  if (info == nullptr) return budget;
  char line[128];
  while (std::fgets(line, sizeof line, info) != nullptr) {
    unsigned long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
      budget = std::min<std::uint64_t>(budget, static_cast<std::uint64_t>(kib) * 1024);
      break;
    }
  }
  std::fclose(info);
  return budget;
}

}  // namespace

std::uint64_t inflate_budget() {
  // Asked for every member an archive opens, thousands a second in a collection: the system's
  // figure is read again only once it is a tenth of a second old.
  constexpr std::int64_t fresh_ms = 100;
  static std::atomic<std::int64_t> read_at_ms{-1};
  static std::atomic<std::uint64_t> cached{0};
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
  const std::int64_t at = read_at_ms.load(std::memory_order_acquire);
  if (at >= 0 && now_ms - at < fresh_ms) return cached.load(std::memory_order_relaxed);
  const std::uint64_t budget = budget_from_system();
  cached.store(budget, std::memory_order_relaxed);
  read_at_ms.store(now_ms, std::memory_order_release);
  return budget;
}

source_ptr decompress_stream(const byte_source& source, stream_kind kind, std::uint64_t budget,
                             std::string& reason) {
  const std::string name = stream_name(kind);
  if (kind == stream_kind::none) {
    reason = "not a compression stream";
    return nullptr;
  }
  if (!library_loads(library_of(kind))) {
    reason = name + " stream: " + library_missing(library_of(kind));
    return nullptr;
  }
  const std::unique_ptr<stream_codec> decoder = make_stream_codec(kind);
  const stated_size stated = stated_size_of(source, kind);
  if (stated.exact && stated.bytes > budget) {
    reason = name + " stream holds " + std::to_string(stated.bytes) +
             " bytes, more than the memory budget of " + std::to_string(budget);
    return nullptr;
  }
  // Room for all of it at once where the stream says how much (a bound, never trusted: the
  // stream may still hold more or less).
  mapped_bytes bytes;
  if (stated.bytes > 0) bytes.reserve(std::min(stated.bytes, budget) + 1);
  std::uint64_t used = 0;
  switch (pump(*decoder, {source, 0, source.size()}, budget, bytes, used)) {
    case pumped::whole:
      return bytes.release(used);
    case pumped::damaged:
      reason = "damaged " + name + " stream";
      break;
    case pumped::short_input:
      reason = name + " stream ends early";
      break;
    case pumped::over_budget:
      reason = name + " stream holds more than the memory budget of " + std::to_string(budget) +
               " bytes";
      break;
  }
  return nullptr;
}

source_ptr inflate_deflate(const byte_source& source, std::uint64_t offset, std::uint64_t packed,
                           std::uint64_t size, std::string& reason) {
  if (load_zlib() == nullptr) {
    reason = "deflate data: " + library_missing(compression_library::zlib);
    return nullptr;
  }
  const std::unique_ptr<stream_codec> decoder = make_deflate_codec();
  mapped_bytes bytes;
  bytes.reserve(size + 1);
  std::uint64_t used = 0;
  const pumped result = pump(*decoder, {source, offset, offset + packed}, size, bytes, used);
  if (result == pumped::whole && used == size) return bytes.release(used);
  reason = result == pumped::short_input ? "deflate data ends early" : "damaged deflate data";
  return nullptr;
}
