#include "platform/drives/archive/lha_decode.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/drives/archive/archive_fields.h"

namespace {

constexpr unsigned longest_code = 16;
constexpr unsigned literal_count = 256;
constexpr unsigned shortest_match = 3;
// Literals, then match lengths 3 to 256.
constexpr unsigned symbol_count = literal_count + 256 - shortest_match + 1;
constexpr unsigned length_code_count = 19;  // the code that sends the symbol table's lengths
constexpr unsigned length_code_bits = 5;
constexpr unsigned symbol_count_bits = 9;
// The packed data is read in pieces, so a large member never sits in memory twice over.
constexpr std::size_t input_piece = 64 * 1024;

class bit_reader {
 public:
  bit_reader(const byte_source& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), next_(offset), end_(offset + length) {}

  // False once a read has run past the packed data; every value read after that is 0.
  bool good() const { return good_; }

  unsigned bit() {
    if (have_ == 0 && !refill()) return 0;
    --have_;
    return (current_ >> have_) & 1u;
  }

  unsigned bits(unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i) value = (value << 1) | bit();
    return value;
  }

 private:
  bool refill() {
    if (at_ == piece_.size()) {
      const std::uint64_t left = end_ - next_;
      if (left == 0) {
        good_ = false;
        return false;
      }
      piece_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, input_piece)));
      if (!read_exact(source_, next_, piece_.data(), piece_.size())) {
        good_ = false;
        return false;
      }
      next_ += piece_.size();
      at_ = 0;
    }
    current_ = piece_[at_++];
    have_ = 8;
    return true;
  }

  const byte_source& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<unsigned char> piece_;
  std::size_t at_ = 0;
  unsigned current_ = 0;
  unsigned have_ = 0;
  bool good_ = true;
};

// A canonical prefix code: shorter codes first, and within a length, lower symbols first. A
// table of one symbol, as the format sends it, takes no bits to read.
class prefix_code {
 public:
  // False when the lengths do not fill the code space exactly: a longer or shorter code than
  // they describe would leave some bit strings without a symbol, or give one two.
  bool build(const std::vector<unsigned char>& lengths) {
    only_ = -1;
    counts_.fill(0);
    for (unsigned char length : lengths) {
      if (length > longest_code) return false;
      ++counts_[length];
    }
    counts_[0] = 0;
    std::uint32_t room = 1;
    for (unsigned length = 1; length <= longest_code; ++length) {
      room <<= 1;
      if (counts_[length] > room) return false;
      room -= counts_[length];
    }
    if (room != 0) return false;
    std::array<unsigned, longest_code + 2> first{};
    for (unsigned length = 1; length <= longest_code; ++length) {
      first[length + 1] = first[length] + counts_[length];
    }
    symbols_.assign(lengths.size(), 0);
    for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] != 0) symbols_[first[lengths[symbol]]++] = symbol;
    }
    return true;
  }

  void single(unsigned symbol) { only_ = static_cast<int>(symbol); }

  unsigned read(bit_reader& in) const {
    if (only_ >= 0) return static_cast<unsigned>(only_);
    unsigned code = 0;
    unsigned first = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= longest_code; ++length) {
      code |= in.bit();
      const unsigned count = counts_[length];
      if (code - first < count) return symbols_[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return 0;  // unreachable for a complete code
  }

 private:
  std::array<unsigned, longest_code + 1> counts_{};
  std::vector<unsigned> symbols_;
  int only_ = -1;
};

struct method_shape {
  unsigned position_codes;  // one more than the dictionary's bits
  unsigned position_bits;   // how many bits send that table's size
};

class decoder {
 public:
  decoder(bit_reader& in, method_shape shape) : in_(in), shape_(shape) {}

  // Reads one block's three tables; a reason when one is damaged.
  const char* read_tables() {
    const char* why = read_lengths(length_code_, length_code_count, length_code_bits, true);
    if (why != nullptr) return why;
    why = read_symbol_lengths();
    if (why != nullptr) return why;
    return read_lengths(position_code_, shape_.position_codes, shape_.position_bits, false);
  }

  unsigned symbol() { return symbol_code_.read(in_); }

  // The distance back of a match, 1 for the byte before.
  std::uint64_t distance() {
    const unsigned code = position_code_.read(in_);
    if (code <= 1) return code + 1u;
    return (std::uint64_t{1} << (code - 1)) + in_.bits(code - 1) + 1u;
  }

 private:
  // The lengths of the code that sends the symbol table, or of the position code: small ones
  // in three bits, 7 and over as 7 and a run of 1 bits. In the first, a count of zero
  // lengths follows the third.
  const char* read_lengths(prefix_code& code, unsigned most, unsigned count_bits,
                           bool skip_after_third) {
    const unsigned count = in_.bits(count_bits);
    if (count == 0) {
      const unsigned only = in_.bits(count_bits);
      if (only >= most) return "damaged data: code table out of range";
      code.single(only);
      return nullptr;
    }
    if (count > most) return "damaged data: code table out of range";
    std::vector<unsigned char> lengths(most, 0);
    for (unsigned i = 0; i < count && in_.good();) {
      unsigned length = in_.bits(3);
      if (length == 7) {
        while (in_.bit() == 1 && in_.good()) {
          if (++length > longest_code) return "damaged data: code length out of range";
        }
      }
      lengths[i++] = static_cast<unsigned char>(length);
      // Zeros past the count are zeros anyway; `lengths` has room for all three.
      if (skip_after_third && i == 3) i += in_.bits(2);
    }
    if (!in_.good()) return "data ends early";
    if (!code.build(lengths)) return "damaged data: code lengths do not make a code";
    return nullptr;
  }

  // The symbol table's lengths, sent with the length code: 0, 1 and 2 are runs of zero
  // lengths (one; 3 to 18; 20 to 531), others a length two less.
  const char* read_symbol_lengths() {
    const unsigned count = in_.bits(symbol_count_bits);
    if (count == 0) {
      const unsigned only = in_.bits(symbol_count_bits);
      if (only >= symbol_count) return "damaged data: code table out of range";
      symbol_code_.single(only);
      return nullptr;
    }
    if (count > symbol_count) return "damaged data: code table out of range";
    std::vector<unsigned char> lengths(symbol_count, 0);
    for (unsigned i = 0; i < count && in_.good();) {
      const unsigned sent = length_code_.read(in_);
      if (sent > 2) {
        lengths[i++] = static_cast<unsigned char>(sent - 2);
        continue;
      }
      const unsigned zeros = sent == 0 ? 1 : sent == 1 ? in_.bits(4) + 3 : in_.bits(9) + 20;
      if (zeros > count - i) return "damaged data: code table out of range";
      i += zeros;
    }
    if (!in_.good()) return "data ends early";
    if (!symbol_code_.build(lengths)) return "damaged data: code lengths do not make a code";
    return nullptr;
  }

  bit_reader& in_;
  method_shape shape_;
  prefix_code length_code_;
  prefix_code symbol_code_;
  prefix_code position_code_;
};

// Decodes into `out` until it holds `size` bytes; a reason when the data cannot give them.
const char* decode(bit_reader& in, method_shape shape, std::uint64_t size,
                   std::vector<unsigned char>& out) {
  decoder codes(in, shape);
  while (out.size() < size) {
    const unsigned block = in.bits(16);
    if (!in.good()) return "data ends early";
    if (block == 0) return "damaged data: empty block";
    const char* why = codes.read_tables();
    if (why != nullptr) return why;
    for (unsigned left = block; left > 0 && out.size() < size; --left) {
      const unsigned symbol = codes.symbol();
      if (symbol < literal_count) {
        out.push_back(static_cast<unsigned char>(symbol));
      } else {
        const std::uint64_t length = symbol - literal_count + shortest_match;
        const std::uint64_t back = codes.distance();
        if (back > out.size()) return "damaged data: match reaches before the start";
        if (length > size - out.size()) return "damaged data: more data than the member holds";
        std::size_t from = out.size() - static_cast<std::size_t>(back);
        for (std::uint64_t i = 0; i < length; ++i) out.push_back(out[from++]);
      }
      if (!in.good()) return "data ends early";
    }
  }
  return nullptr;
}

}  // namespace

bool lha_decodable(std::uint32_t method) {
  return method >= 5 && method <= 7;
}

source_ptr decode_lha_member(const byte_source& source, const archive_record& record,
                             std::uint64_t budget, std::string& reason) {
  if (!lha_decodable(record.method)) {
    reason = "compression method not supported";
    return nullptr;
  }
  if (record.size > budget) {
    reason = "member too large to decode in memory";
    return nullptr;
  }
  if (record.data_offset > source.size() ||
      record.packed_size > source.size() - record.data_offset) {
    reason = "damaged member: data runs past the archive";
    return nullptr;
  }
  // 8, 32 and 64 KiB dictionaries.
  static constexpr method_shape shapes[] = {{14, 4}, {16, 5}, {17, 5}};
  const method_shape shape = shapes[record.method - 5];
  bit_reader in(source, record.data_offset, record.packed_size);
  std::vector<unsigned char> out;
  // A damaged header may claim any size; memory grows with what the data really gives.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(record.size, 16u << 20)));
  const char* why = decode(in, shape, record.size, out);
  if (why != nullptr) {
    reason = why;
    return nullptr;
  }
  if (record.data_crc16 >= 0 &&
      crc16_of(out.data(), out.size()) != static_cast<std::uint16_t>(record.data_crc16)) {
    reason = "damaged data: CRC-16 does not match";
    return nullptr;
  }
  return make_memory_source(std::move(out));
}
