// Teledisk's advanced compression, written for the tests from the method's description: an
// adaptive Huffman code over 314 symbols (256 bytes, then match lengths 3-60) whose nodes stay
// sorted by weight, and a fixed code for a distance's upper six bits.
#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tests/container/td0_writer.h"

namespace {

constexpr int leaf_count = 314;
constexpr int node_count = 2 * leaf_count - 1;
constexpr int top = node_count - 1;

// Nodes by position, ascending weight; a node's `kid` is its left child's position (the right
// one follows it) or, for a leaf, node_count + symbol.
struct weighted_tree {
  std::vector<unsigned> weight = std::vector<unsigned>(node_count);
  std::vector<int> kid = std::vector<int>(node_count);
  std::vector<int> up = std::vector<int>(node_count + leaf_count);  // position of the parent

  weighted_tree() {
    for (int s = 0; s < leaf_count; ++s) {
      weight[s] = 1;
      kid[s] = node_count + s;
    }
    for (int p = leaf_count, left = 0; p < node_count; ++p, left += 2) {
      weight[p] = weight[left] + weight[left + 1];
      kid[p] = left;
    }
    relink();
  }
  void relink() {
    for (int p = 0; p < node_count; ++p) {
      if (kid[p] >= node_count) {
        up[kid[p]] = p;
      } else {
        up[kid[p]] = up[kid[p] + 1] = p;
      }
    }
  }
  // Leaves with their weights halved (rounding up), then each pair of nodes joined in turn,
  // the joined node placed after every node no heavier.
  void halve() {
    std::vector<std::pair<unsigned, int>> nodes;
    for (int p = 0; p < node_count; ++p) {
      if (kid[p] >= node_count) nodes.push_back({(weight[p] + 1) / 2, kid[p]});
    }
    for (int left = 0; nodes.size() < std::size_t(node_count); left += 2) {
      const unsigned sum = nodes[left].first + nodes[left + 1].first;
      auto place = std::upper_bound(nodes.begin(), nodes.end(), sum,
                                    [](unsigned w, const auto& node) { return w < node.first; });
      nodes.insert(place, {sum, left});
    }
    for (int p = 0; p < node_count; ++p) std::tie(weight[p], kid[p]) = nodes[p];
    relink();
  }
  // One more of `symbol`: each node on its path first trades places with the last node of
  // its weight, then gains one.
  void count(int symbol) {
    if (weight[top] == 0x8000) halve();
    int p = up[node_count + symbol];
    while (true) {
      int last = p;
      while (last + 1 < node_count && weight[last + 1] == weight[p]) ++last;
      if (last != p) {
        std::swap(kid[p], kid[last]);
        for (int at : {p, last}) {
          if (kid[at] >= node_count) {
            up[kid[at]] = at;
          } else {
            up[kid[at]] = up[kid[at] + 1] = at;
          }
        }
        p = last;
      }
      ++weight[p];
      if (p == top) break;
      p = up[p];
    }
  }
  // The bits from the root to `symbol`'s leaf.
  std::vector<int> path(int symbol) const {
    std::vector<int> bits;
    for (int p = up[node_count + symbol]; p != top; p = up[p]) bits.push_back(p - kid[up[p]]);
    std::reverse(bits.begin(), bits.end());
    return bits;
  }
};

struct bit_writer {
  std::string bytes;
  int used = 8;
  void put(unsigned value, int count) {
    for (int bit = count - 1; bit >= 0; --bit) {
      if (used == 8) {
        bytes += '\0';
        used = 0;
      }
      if ((value >> bit) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> used));
      ++used;
    }
  }
};

// The code of a distance's upper six bits: its length, and its value.
std::pair<int, unsigned> upper_code(unsigned upper) {
  static const int groups[][2] = {{3, 1}, {4, 3}, {5, 8}, {6, 12}, {7, 24}, {8, 16}};
  unsigned first = 0, value = 0;  // the first 8-bit index of the group's codes
  for (const auto& [length, values] : groups) {
    if (upper < value + values) return {length, (first >> (8 - length)) + (upper - value)};
    first += values << (8 - length);
    value += values;
  }
  return {0, 0};
}

void put_symbol(weighted_tree& tree, bit_writer& out, int symbol) {
  for (int bit : tree.path(symbol)) out.put(static_cast<unsigned>(bit), 1);
  tree.count(symbol);
}

}  // namespace

std::string td0_compress(const std::string& body) {
  weighted_tree tree;
  bit_writer out;
  std::unordered_map<std::string, std::size_t> last_seen;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t best = 0, from = 0;
    if (at + 3 <= body.size()) {
      const auto seen = last_seen.find(body.substr(at, 3));
      if (seen != last_seen.end() && at - seen->second <= 4000) {
        from = seen->second;
        while (best < 60 && at + best < body.size() && body[from + best] == body[at + best]) {
          ++best;
        }
      }
    }
    if (best >= 3) {
      put_symbol(tree, out, static_cast<int>(256 + best - 3));
      const unsigned distance = static_cast<unsigned>(at - from - 1);
      const auto [length, code] = upper_code(distance >> 6);
      out.put(code, length);
      out.put(distance & 0x3F, 6);
    } else {
      best = 1;
      put_symbol(tree, out, static_cast<unsigned char>(body[at]));
    }
    // The ends of a match are enough to find the next one; every byte of it would be slow.
    for (std::size_t i = at; i < at + best && i + 3 <= body.size(); ++i) {
      if (i < at + 4 || i + 4 >= at + best) last_seen[body.substr(i, 3)] = i;
    }
    at += best;
  }
  return out.bytes;
}
