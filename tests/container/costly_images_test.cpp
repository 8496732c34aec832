// Images laid out to make a reader work without end must still list in bounded time and
// memory: directories alternating between two very large compressed grains or clusters (each
// inflated once, not once a directory), a descriptor naming one extent two hundred times (one
// set of buffers, not two hundred), and directories spread over more grains than are held (the
// drive stops with its reason once it has inflated far more than was read). The bounds here
// are loose; bench/ measures the exact figures.
#include "tests/container/costly_images.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include "tests/container/image_tools.h"
#include "tests/host_tree.h"

namespace {

constexpr std::uint64_t mib = 1 << 20;

struct timed_result {
  program_result result;
  double seconds;  // the program's CPU time, which a loaded machine does not stretch
};

double children_cpu_seconds() {
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  return children.ru_utime.tv_sec + children.ru_stime.tv_sec +
         (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e6;
}

timed_result timed_run(const std::vector<std::string>& arguments) {
  const double before = children_cpu_seconds();
  program_result result = run_twinspot(arguments);
  return {result, children_cpu_seconds() - before};
}

std::vector<std::string> listing_of(const std::string& image) {
  return {"--no-tone", "--mount", "A=" + image, "A:\\", "/S", "/N"};
}

// Directory i at `first` + i/2 clusters when i is even, at `second` + i/2 when odd.
std::vector<std::uint64_t> alternating(std::size_t count, std::uint64_t first, std::uint64_t second,
                                       std::uint64_t cluster_bytes) {
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < count; ++i)
    offsets.push_back((i % 2 == 0 ? first : second) + i / 2 * cluster_bytes);
  return offsets;
}

// The container lists as the same disk written raw does, within five seconds.
void expect_quick_and_same(const temp_dir& place, const std::string& container,
                           const sparse_disk& disk, std::uint64_t disk_bytes) {
  const std::string raw = place.path() + "/raw.img";
  write_sparse_file(raw, disk, disk_bytes);
  const program_result expected = run_twinspot(listing_of(raw));
  ASSERT_EQ(expected.status, 0) << expected.err;
  const timed_result run = timed_run(listing_of(container));
  EXPECT_EQ(run.result.out, expected.out);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.status, 0);
  EXPECT_LT(run.seconds, 5.0);
}

TEST(costly_images, directories_alternating_between_two_64_mib_grains) {
  temp_dir place;
  const std::uint32_t sectors = 256 * mib / 512;
  const sparse_disk disk =
      fat16_directories(sectors, 16, alternating(500, 64 * mib, 128 * mib, 8192), false);
  const std::string vmdk = place.path() + "/thrash.vmdk";
  write_bytes(vmdk, stream_vmdk(disk, sectors, 64 * mib / 512));
  EXPECT_LT(read_bytes(vmdk).size(), 400000u);
  expect_quick_and_same(place, vmdk, disk, 256 * mib);
}

TEST(costly_images, directories_alternating_between_two_2_mib_clusters) {
  temp_dir place;
  const std::uint32_t sectors = 16 * mib / 512;
  const sparse_disk disk =
      fat16_directories(sectors, 2, alternating(4000, 2 * mib, 4 * mib, 1024), true);
  const std::string qcow2 = place.path() + "/thrash.qcow2";
  write_bytes(qcow2, compressed_qcow2(disk, 16 * mib, 21));
  expect_quick_and_same(place, qcow2, disk, 16 * mib);
}

TEST(costly_images, one_sparse_extent_named_two_hundred_times) {
  temp_dir place;
  // 200 extents of 10 MiB, each the same file, make a 2000 MiB FAT16 volume whose directory
  // Dk lies in extent k; the extent's one grain is larger than the extent.
  constexpr std::uint64_t extent_bytes = 10 * mib;
  std::vector<std::uint64_t> offsets;
  for (std::uint64_t k = 0; k < 200; ++k) offsets.push_back(k * extent_bytes + 5 * mib);
  const sparse_disk disk =
      folded(fat16_directories(200 * extent_bytes / 512, 64, offsets, false), extent_bytes);
  write_bytes(place.path() + "/extent.vmdk", stream_vmdk(disk, extent_bytes / 512, 64 * mib / 512));
  std::string descriptor =
      "# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n"
      "createType=\"streamOptimized\"\n";
  for (int k = 0; k < 200; ++k)
    descriptor += "RW " + std::to_string(extent_bytes / 512) + " SPARSE \"extent.vmdk\"\n";
  const std::string path = place.path() + "/disk.vmdk";
  write_bytes(path, descriptor);
  const timed_result run = timed_run(listing_of(path));
  std::string pairs;
  for (int k = 0; k < 200; ++k) {
    char directory[16];
    std::snprintf(directory, sizeof directory, "A:\\D%04d\\", k);
    pairs += pair_lines(directory, "X") + "\r\n";
  }
  EXPECT_EQ(run.result.out, title_box_bytes() + heading_bytes("A:\\") + "\r\n" + pairs);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.status, 0);
  EXPECT_LT(run.seconds, 5.0);
  // Every program this test ran: the largest of them stayed below 400 MB.
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  EXPECT_LT(children.ru_maxrss, 400 * 1024) << "KiB";
}

TEST(costly_images, directories_spread_over_more_grains_than_are_held_end_as_damage) {
  temp_dir place;
  const std::uint32_t sectors = 320 * mib / 512;
  std::vector<std::uint64_t> offsets;
  for (std::size_t i = 0; i < 400; ++i) offsets.push_back((64 + i % 4 * 64) * mib + i / 4 * 8192);
  const sparse_disk disk = fat16_directories(sectors, 16, offsets, false);
  const std::string vmdk = place.path() + "/spread.vmdk";
  write_bytes(vmdk, stream_vmdk(disk, sectors, 64 * mib / 512));
  const timed_result run = timed_run(listing_of(vmdk));
  EXPECT_EQ(run.result.status, 1);
  // The account lets 1 GiB be inflated first: some seconds, not the minutes of thrashing.
  EXPECT_LT(run.seconds, 15.0);
  std::istringstream lines(run.result.err);
  std::string line;
  int damaged = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.substr(0, 15), "twinspot: A:\\D0") << line;
    EXPECT_EQ(line.substr(18), ": damaged directory: image inflates far more than it is read")
        << line;
    ++damaged;
  }
  EXPECT_GT(damaged, 0);
}

}  // namespace
