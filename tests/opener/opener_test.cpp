// The opener over files made by the real tools: which kind each is, the layers it was opened
// through from the outside in, the partition found, and the refusal of what no kind claims.
#include "platform/opener/opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fat_tools.h"

namespace {

struct kind_case {
  std::string path;
  open_status status;
  std::string kind;
  std::vector<std::string> layers;
  int partition;
  std::string reason;
};

TEST(Opener, TellsEachKindAndTheLayersItWasOpenedThrough) {
  temp_dir place;
  fat_image floppy(place, "floppy.img", 360, {"-F", "12"});
  floppy.add_file("/ONE.COM", 10);
  const std::string qcow2 = place.path() + "/floppy.qcow2";
  run_tool(place, {"qemu-img", "convert", "-f", "raw", "-O", "qcow2", floppy.path(), qcow2});
  // Partition 1 of a Linux type: the first FAT partition is the second.
  const test_disk disk = make_partitioned_disk(place, "83");
  const std::string file = place.make_file("tree/ONE.COM", "x");
  const std::string cd = place.path() + "/disc.iso";
  run_tool(place, {"genisoimage", "-quiet", "-o", cd, place.path() + "/tree"});
  const std::string zip = place.path() + "/archive.zip";
  run_tool(place, {"zip", "-q", "-j", zip, file});
  const std::string text = place.make_file("notes.txt", "Not a disk at all.\n");
  const kind_case cases[] = {
      {floppy.path(), open_status::opened, "fat", {"fat"}, 0, ""},
      {qcow2, open_status::opened, "fat", {"qcow2", "fat"}, 0, ""},
      {disk.path, open_status::opened, "fat", {"fat"}, 2, ""},
      {cd, open_status::opened, "cd", {"cd"}, 0, ""},
      {zip, open_status::opened, "zip", {"zip"}, 0, ""},
      {text, open_status::failed, "", {}, 0, "not a disk image, CD image or archive"},
  };
  for (const kind_case& test : cases) {
    const opened_image opened = open_image_file(test.path, 0);
    EXPECT_EQ(opened.status, test.status) << test.path << ": " << opened.reason;
    EXPECT_EQ(opened.drive != nullptr, test.status == open_status::opened) << test.path;
    EXPECT_EQ(opened.kind, test.kind) << test.path;
    EXPECT_EQ(opened.layers, test.layers) << test.path;
    EXPECT_EQ(opened.partition, test.partition) << test.path;
    EXPECT_EQ(opened.reason, test.reason) << test.path;
  }
}

TEST(Opener, AnImageOfNoPartitionsRefusesOneAskedFor) {
  temp_dir place;
  const std::string file = place.make_file("tree/ONE.COM", "x");
  const std::string zip = place.path() + "/archive.zip";
  run_tool(place, {"zip", "-q", "-j", zip, file});
  const opened_image opened = open_image_file(zip, 1);
  EXPECT_EQ(opened.status, open_status::failed);
  EXPECT_EQ(opened.drive, nullptr);
  EXPECT_EQ(opened.reason, "a CD image or archive has no partitions");
}

}  // namespace
