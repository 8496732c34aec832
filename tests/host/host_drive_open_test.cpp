// Opening below an anchor without following links, through openat2 and through the steps of
// openat(O_NOFOLLOW) kernels without it use: a link at any component is refused, a directory
// anywhere below is opened, a typed link is followed.
#include "platform/drives/host/host_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/run_program.h"

namespace {

// The device and inode of what `fd` is open on, to tell which directory an open reached.
ino_t inode_of(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_ino : 0;
}

ino_t inode_at(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

TEST(HostOpen, LinksAreRefusedAtEveryComponentBelowTheAnchor) {
  temp_dir tree;
  temp_dir outside;
  tree.make_dir("A/B/C");
  outside.make_dir("B/C");
  ASSERT_EQ(symlink((outside.path() + "/B").c_str(), (tree.path() + "/LINK").c_str()), 0);
  ASSERT_EQ(symlink("B", (tree.path() + "/A/NEAR").c_str()), 0);
  tree.make_file("A/FILE", "x");
  anchor_ptr anchor = open_anchor(AT_FDCWD, tree.path().c_str());
  ASSERT_NE(anchor, nullptr);

  struct open_case {
    const char* below;
    const char* reached;  // the directory opened, or nullptr for a refusal
  };
  const open_case cases[] = {
      {"", ""},
      {"A", "/A"},
      {"A/B/C", "/A/B/C"},
      {"LINK", nullptr},
      {"LINK/C", nullptr},
      {"A/NEAR", nullptr},
      {"A/NEAR/C", nullptr},
      {"A/FILE", nullptr},
      {"A/GONE", nullptr},
  };
  for (const open_case& row : cases) {
    for (bool steps : {false, true}) {
      SCOPED_TRACE(std::string(row.below) + (steps ? " by steps" : " by openat2"));
      int fd = steps ? open_beneath_by_steps(anchor->fd, row.below, O_RDONLY)
                     : open_beneath(*anchor, row.below, O_RDONLY);
      if (row.reached == nullptr) {
        EXPECT_LT(fd, 0);
        continue;
      }
      ASSERT_GE(fd, 0) << std::strerror(errno);
      EXPECT_EQ(inode_of(fd), inode_at(tree.path() + row.reached));
      close(fd);
    }
  }
}

TEST(HostOpen, ATypedLinkIsFollowedAndBecomesAnAnchor) {
  temp_dir tree;
  temp_dir outside;
  tree.make_dir("A");
  outside.make_dir("B/C");
  ASSERT_EQ(symlink((outside.path() + "/B").c_str(), (tree.path() + "/A/LINK").c_str()), 0);
  anchor_ptr anchor = open_anchor(AT_FDCWD, tree.path().c_str());
  ASSERT_NE(anchor, nullptr);
  anchor_ptr linked = open_typed_child(*anchor, "A", "LINK");
  ASSERT_NE(linked, nullptr);
  EXPECT_EQ(inode_of(linked->fd), inode_at(outside.path() + "/B"));
  int fd = open_beneath(*linked, "C", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(inode_of(fd), inode_at(outside.path() + "/B/C"));
  close(fd);
  EXPECT_EQ(open_typed_child(*anchor, "A", "MISSING"), nullptr);
}

}  // namespace
