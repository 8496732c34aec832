#include "platform/drives/container/teledisk_lzss.h"

#include <algorithm>
#include <array>

namespace {

constexpr int window_bytes = 4096;
constexpr int longest_match = 60;
constexpr int shortest_match = 3;
constexpr int symbols = 256 + longest_match - shortest_match + 1;  // literals, then lengths
constexpr int nodes = 2 * symbols - 1;
constexpr int root = nodes - 1;
constexpr unsigned rebuild_at = 0x8000;  // a root count this high halves every count

// The stream's bits, most significant first; past the end it reads zeros and says so.
struct bit_reader {
  const std::uint8_t* bytes;
  std::size_t length;
  std::size_t bit = 0;
  bool ran_out = false;

  unsigned next() {
    if (bit >= length * 8) {
      ran_out = true;
      return 0;
    }
    const unsigned value = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return value;
  }
  unsigned bits(int count) {
    unsigned value = 0;
    while (count-- > 0) value = value << 1 | next();
    return value;
  }
};

// The adaptive tree: nodes in order of count, each internal node's children `child` and
// `child + 1`; a child index of `nodes` or more is a leaf, the symbol being index - nodes.
struct huffman_tree {
  std::array<unsigned, nodes + 1> count{};
  std::array<int, nodes> child{};
  std::array<int, nodes + symbols> parent{};

  void start();
  void rebuild();
  void add(int symbol);
  int decode(bit_reader& in);
};

void huffman_tree::start() {
  for (int i = 0; i < symbols; ++i) {
    count[i] = 1;
    child[i] = i + nodes;
    parent[i + nodes] = i;
  }
  for (int i = 0, j = symbols; j <= root; i += 2, ++j) {
    count[j] = count[i] + count[i + 1];
    child[j] = i;
    parent[i] = parent[i + 1] = j;
  }
  count[nodes] = 0xFFFF;  // a guard no count reaches, which ends the search in add()
  parent[root] = 0;
}

// Halves the counts and builds the tree again from its leaves, so that counts stay in range
// and the code follows what the stream holds lately.
void huffman_tree::rebuild() {
  int leaves = 0;
  for (int i = 0; i < nodes; ++i) {
    if (child[i] >= nodes) {
      count[leaves] = (count[i] + 1) / 2;
      child[leaves] = child[i];
      ++leaves;
    }
  }
  for (int i = 0, j = symbols; j < nodes; i += 2, ++j) {
    const unsigned sum = count[i] + count[i + 1];
    int k = j;
    while (k > 0 && sum < count[k - 1]) --k;
    std::copy_backward(count.begin() + k, count.begin() + j, count.begin() + j + 1);
    std::copy_backward(child.begin() + k, child.begin() + j, child.begin() + j + 1);
    count[k] = sum;
    child[k] = i;
  }
  for (int i = 0; i < nodes; ++i) {
    const int c = child[i];
    parent[c] = i;
    if (c < nodes) parent[c + 1] = i;
  }
}

// Counts one more of `symbol`, moving each node on its path past those it now outnumbers.
void huffman_tree::add(int symbol) {
  if (count[root] == rebuild_at) rebuild();
  int node = parent[symbol + nodes];
  do {
    const unsigned now = ++count[node];
    int past = node + 1;
    if (now > count[past]) {
      while (now > count[past + 1]) ++past;
      count[node] = count[past];
      count[past] = now;
      const int moved = child[node];
      parent[moved] = past;
      if (moved < nodes) parent[moved + 1] = past;
      const int other = child[past];
      child[past] = moved;
      parent[other] = node;
      if (other < nodes) parent[other + 1] = node;
      child[node] = other;
      node = past;
    }
    node = parent[node];
  } while (node != 0);
}

int huffman_tree::decode(bit_reader& in) {
  int node = child[root];
  while (node < nodes) node = child[node + static_cast<int>(in.next())];
  const int symbol = node - nodes;
  add(symbol);
  return symbol;
}

// The code of a distance's upper six bits: 1 value has a 3-bit code, 3 have 4 bits, 8 have 5,
// 12 have 6, 24 have 7 and 16 have 8, assigned in order. Indexed by the code's first 8 bits.
struct distance_code {
  std::array<std::uint8_t, 256> upper{};
  std::array<std::uint8_t, 256> bits{};
  distance_code() {
    static const int lengths[][2] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};
    int at = 0, value = 0;
    for (const auto& [length, values] : lengths) {
      for (int v = 0; v < values; ++v, ++value) {
        for (int n = 0; n < (256 >> length); ++n, ++at) {
          upper[at] = static_cast<std::uint8_t>(value);
          bits[at] = static_cast<std::uint8_t>(length);
        }
      }
    }
  }
};

unsigned decode_distance(bit_reader& in) {
  static const distance_code code;
  unsigned first = in.bits(8);
  const unsigned upper = code.upper[first];
  // Of the 8 bits read, `bits` were the code; the rest and 6 - that many more are the low bits.
  first = first << (code.bits[first] - 2) | in.bits(code.bits[first] - 2);
  return upper << 6 | (first & 0x3F);
}

}  // namespace

bool teledisk_expand(const std::uint8_t* input, std::size_t length, std::size_t most,
                     std::vector<std::uint8_t>& output) {
  output.clear();
  huffman_tree tree;
  tree.start();
  std::array<std::uint8_t, window_bytes> window;
  window.fill(' ');
  unsigned at = window_bytes - longest_match;
  bit_reader in{input, length};
  while (true) {
    const int symbol = tree.decode(in);
    if (symbol < 256) {
      if (in.ran_out) return true;
      if (output.size() == most) return false;
      output.push_back(static_cast<std::uint8_t>(symbol));
      window[at] = static_cast<std::uint8_t>(symbol);
      at = (at + 1) % window_bytes;
      continue;
    }
    const unsigned distance = decode_distance(in);
    if (in.ran_out) return true;
    unsigned from = (at - distance - 1) % window_bytes;
    for (int n = 0; n < symbol - 256 + shortest_match; ++n) {
      if (output.size() == most) return false;
      const std::uint8_t byte = window[(from + n) % window_bytes];
      output.push_back(byte);
      window[at] = byte;
      at = (at + 1) % window_bytes;
    }
  }
}
