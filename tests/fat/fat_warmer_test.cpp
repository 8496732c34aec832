// The reader that fetches a cold image's directories ahead of the walk: every directory once,
// a level at a time and shared among threads, whatever loops a damaged volume holds, and nothing
// but reads.
#include "platform/drives/fat/fat_warmer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/source_place.h"
#include "platform/drives/fat/fat_partitions.h"
#include "tests/fat_tools.h"

namespace {

// The image file, with a log of the offsets read and hinted (the reader has a thread of its own).
class logging_source final : public byte_source {
 public:
  explicit logging_source(source_ptr file) : file_(std::move(file)) {}
  std::uint64_t size() const override { return file_->size(); }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override {
    std::lock_guard<std::mutex> hold(lock_);
    ++reads[offset];
    for (std::uint64_t at = offset; at < offset + length; ++at) first_asked.emplace(at, false);
    return file_->read(offset, buffer, length);
  }
  void will_need(std::uint64_t offset, std::uint64_t length) const override {
    std::lock_guard<std::mutex> hold(lock_);
    if (reads.count(offset) == 0) ++hinted_first[offset];
    for (std::uint64_t at = offset; at < offset + length; ++at) first_asked.emplace(at, true);
  }

  mutable std::map<std::uint64_t, int> reads;
  mutable std::map<std::uint64_t, int> hinted_first;  // hinted before any read of it
  // Whether each byte was first hinted (true) or read (false).
  mutable std::map<std::uint64_t, bool> first_asked;

 private:
  source_ptr file_;
  mutable std::mutex lock_;
};

// A 1.44 MB floppy, one sector a cluster: directories three levels deep, one of whose entries
// is made a directory on an ancestor's clusters.
class FatWarmer : public ::testing::Test {
 protected:
  void SetUp() override {
    fat_image image(place, "floppy.img", 1440, {"-F", "12", "-s", "1"});
    for (const char* folder : {"/A", "/A/B", "/A/B/C", "/A/D", "/E", "/E/F"}) {
      image.add_directory(folder);
    }
    image.add_file("/A/B/C/LOOP.COM", 1);
    path = image.path();
    bytes = read_bytes(path);
    layout = layout_of(bytes);
    for (const char* name : {"A          ", "B          ", "C          ", "D          ",
                             "E          ", "F          "}) {
      directories.push_back(entry_cluster(bytes, entry_offset(bytes, name)));
    }
  }

  std::uint64_t offset_of(std::uint32_t cluster) const {
    return layout.data_offset + std::uint64_t{cluster - 2} * layout.cluster_bytes;
  }

  // Runs the reader to its end over the image as it now stands.
  std::shared_ptr<logging_source> warm() {
    write_bytes(path, bytes);
    placed_file file;
    std::string reason;
    EXPECT_TRUE(open_host_file(path, file, reason)) << reason;
    auto log = std::make_shared<logging_source>(file.source);
    std::shared_ptr<const disk_image> image = make_raw_image(log);
    fat_layout found;
    EXPECT_EQ(locate_volume(*image, 0, found), volume_search::found);
    fat_volume volume(image, found, false);
    fat_warmer warmer(volume, 0, 3);
    EXPECT_TRUE(warmer.start());
    warmer.wait();
    return log;
  }

  temp_dir place;
  std::string path;
  std::string bytes;
  test_layout layout;
  std::vector<std::uint32_t> directories;
};

TEST_F(FatWarmer, ReadsEveryDirectoryOnceAfterAskingForIt) {
  const auto log = warm();
  for (std::uint32_t cluster : directories) {
    EXPECT_EQ(log->reads[offset_of(cluster)], 1) << "cluster " << cluster;
    EXPECT_EQ(log->hinted_first[offset_of(cluster)], 1) << "cluster " << cluster;
  }
}

TEST_F(FatWarmer, LoopsAndCrossLinksAreReadNoFurther) {
  // A\B\C\LOOP.COM becomes a directory on A's clusters, a loop back up the tree, and E\F one
  // on B's, a cross-link.
  const std::size_t loop = entry_offset(bytes, "LOOP    COM");
  bytes[loop + 11] = 0x10;
  put_le(bytes, loop + 26, 2, directories[0]);
  put_le(bytes, entry_offset(bytes, "F          ") + 26, 2, directories[1]);
  const auto log = warm();
  for (std::uint32_t cluster : directories) {
    if (cluster == directories.back()) continue;  // F's own are no one's now
    EXPECT_EQ(log->reads[offset_of(cluster)], 1) << "cluster " << cluster;
  }
  EXPECT_EQ(log->reads.count(offset_of(directories.back())), 0u);
}

// A directory that grew after files took the clusters next to it lies in pieces: each is asked
// for with the first, before the directory is read, or the reader waits for each in turn.
TEST_F(FatWarmer, AsksForEveryClusterOfADirectoryBeforeReadingIt) {
  fat_image image(place, "pieces.img", 1440, {"-F", "12", "-s", "1"});
  image.add_directory("/A");
  image.add_directory("/A/G");
  for (int i = 0; i < 40; ++i) image.add_file("/A/G/F" + std::to_string(i) + ".COM", 600);
  path = image.path();
  bytes = read_bytes(path);
  layout = layout_of(bytes);
  std::vector<std::uint32_t> chain = {entry_cluster(bytes, entry_offset(bytes, "G          "))};
  while (chain.size() < 16) {
    const std::uint32_t next = fat_entry(bytes, layout, chain.back());
    if (next >= 0xFF8) break;
    chain.push_back(next);
  }
  ASSERT_GE(chain.size(), 3u);
  ASSERT_NE(chain[1], chain[0] + 1) << "the directory lies in one piece";
  const auto log = warm();
  for (std::uint32_t cluster : chain) {
    const std::uint64_t offset = offset_of(cluster);
    ASSERT_EQ(log->first_asked.count(offset), 1u) << "cluster " << cluster;
    EXPECT_TRUE(log->first_asked[offset]) << "cluster " << cluster;
  }
}

// The image's pages dropped first, the program meets the disk and reads ahead: what it lists is
// what it lists warm. The root holds no pair, so its separator stands alone.
TEST_F(FatWarmer, AColdScanListsWhatAWarmOneLists) {
  fat_image image(place, "cold.img", 1440, {"-F", "12", "-s", "1"});
  for (const char* folder : {"/A", "/A/B", "/A/B/C", "/E"}) image.add_directory(folder);
  for (const char* file : {"/A/B/C/X.COM", "/A/B/C/X.EXE", "/E/Y.COM", "/E/Y.EXE", "/Z.COM"}) {
    image.add_file(file, 1);
  }
  const std::string expected = title_box_bytes() + heading_bytes("A:\\") +
                               crlf(
                                   "\nA:\\A\\B\\C\\X.COM\nA:\\A\\B\\C\\X.EXE\n\n"
                                   "A:\\E\\Y.COM\nA:\\E\\Y.EXE\n\n");
  for (bool cold : {true, false}) {
    if (cold) {
      const int fd = open(image.path().c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      fdatasync(fd);
      posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      close(fd);
    }
    program_result result = run_twinspot({"--mount", "A=" + image.path(), "A:\\", "/S", "/N"});
    EXPECT_EQ(result.out, expected) << (cold ? "cold" : "warm");
    EXPECT_EQ(result.status, 0);
  }
}

}  // namespace
