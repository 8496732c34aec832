/*
 * Assembles a differencing VHD in memory: a footer copy, the header, the block table, the parent
 * locators, the changed blocks and the footer again. Each part is padded to whole sectors, because
 * the table stores positions as sector numbers. Checksums are set once the bytes they cover are
 * final.
 */
#include "tests/container/vhd_writer.h"

#include "tests/container/image_tools.h"

namespace {

constexpr std::size_t sector = 512;

// Adds up the bytes, leaving out the four of the checksum field itself, and inverts the sum.
// `field` counts from `at`.
std::uint32_t vhd_checksum(const std::string& bytes, std::size_t at, std::size_t length,
                           std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (i < field || i >= field + 4) sum += static_cast<std::uint8_t>(bytes[at + i]);
  }
  return ~sum;
}

std::size_t padded(std::size_t length) {
  return (length + sector - 1) / sector * sector;
}

std::string footer(std::uint64_t disk_bytes) {
  std::string bytes(sector, '\0');
  bytes.replace(0, 8, "conectix");
  put_be(bytes, 8, 4, 2);
  put_be(bytes, 12, 4, 0x00010000);
  put_be(bytes, 16, 8, sector);
  bytes.replace(28, 4, "test");
  put_be(bytes, 40, 8, disk_bytes);
  put_be(bytes, 48, 8, disk_bytes);
  put_be(bytes, 56, 4, 0x04000411);
  put_be(bytes, 60, 4, 4);
  bytes.replace(68, 16, "child-disk-uuid!");
  seal_vhd_footer(bytes, 0);
  return bytes;
}

}  // namespace

std::string utf16(const std::string& text, bool big_endian) {
  std::string units;
  for (char c : text) {
    // The braces make a string of two characters; parentheses would mean a count and a character.
    units += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return units;
}

void seal_vhd_footer(std::string& bytes, std::size_t at) {
  put_be(bytes, at + 64, 4, vhd_checksum(bytes, at, sector, 64));
}

// Both disks must be whole sectors long, and the parent no shorter than the child.
std::string differencing_vhd(const std::string& parent, const std::string& child,
                             std::uint32_t block_bytes, const std::string& parent_name,
                             const std::vector<vhd_locator>& locators) {
  const std::size_t blocks = (child.size() + block_bytes - 1) / block_bytes;
  // One bit per sector: 64 KiB blocks need 16 bytes and 2 MiB blocks 512, so both take one sector.
  const std::size_t bitmap_bytes = padded((block_bytes / sector + 7) / 8);
  std::string header(1024, '\0');
  header.replace(0, 8, "cxsparse");
  put_be(header, 8, 8, ~std::uint64_t{0});
  const std::size_t table_at = 3 * sector;
  put_be(header, 16, 8, table_at);
  put_be(header, 24, 4, 0x00010000);
  put_be(header, 28, 4, blocks);
  put_be(header, 32, 4, block_bytes);
  header.replace(64, 2 * parent_name.size(), utf16(parent_name, true));
  // Entries left at 0xFFFFFFFF mean that the block is not in this file.
  std::string image = footer(child.size()) + header + std::string(padded(blocks * 4), '\xFF');
  for (std::size_t i = 0; i < locators.size(); ++i) {
    const std::size_t entry = sector + 576 + 24 * i;
    image.replace(entry, 4, locators[i].code);
    put_be(image, entry + 4, 4, padded(locators[i].data.size()));
    put_be(image, entry + 8, 4, locators[i].data.size());
    // Taken before the data is appended, so the size is the offset at which it will start.
    put_be(image, entry + 16, 8, image.size());
    image += locators[i].data +
             std::string(padded(locators[i].data.size()) - locators[i].data.size(), '\0');
  }
  // The locator entries lie inside the header, so its checksum has to wait for them.
  put_be(image, sector + 36, 4, vhd_checksum(image, sector, 1024, 36));
  for (std::size_t block = 0; block < blocks; ++block) {
    std::string bitmap(bitmap_bytes, '\0');
    std::string data(block_bytes, '\xEE');
    bool any = false;
    for (std::size_t s = 0; s < block_bytes / sector; ++s) {
      const std::size_t at = block * block_bytes + s * sector;
      // The last block can reach past the disk's end: 1474560 bytes fill 22.5 blocks of 64 KiB.
      if (at >= child.size() || child.compare(at, sector, parent, at, sector) == 0) continue;
      // The highest bit comes first: sector 70 sets 0x02 in byte 8.
      bitmap[s / 8] = static_cast<char>(bitmap[s / 8] | (0x80 >> (s % 8)));
      data.replace(s * sector, sector, child, at, sector);
      any = true;
    }
    if (!any) continue;
    // The entry points at the bitmap, which the data follows directly.
    put_be(image, table_at + 4 * block, 4, image.size() / sector);
    image += bitmap + data;
  }
  return image + footer(child.size());
}
