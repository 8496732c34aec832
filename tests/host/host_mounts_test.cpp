// The mount table as a host directory read consults it: the escapes of its mount points, and
// what it says of an ordinary directory and of one that holds mount points.
#include "platform/drives/host/host_mounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/host_tree.h"

namespace {

TEST(HostMounts, MountPointEscapesAreUndone) {
  struct {
    const char* written;
    const char* path;
  } cases[] = {{"/plain", "/plain"},         {"/mnt/a\\040b", "/mnt/a b"}, {"/t\\011ab", "/t\tab"},
               {"/n\\012", "/n\n"},          {"/x\\134y", "/x\\y"},        {"/not\\09", "/not\\09"},
               {"/short\\04", "/short\\04"}, {"/high\\477", "/high\\477"}};
  for (const auto& one : cases) {
    EXPECT_EQ(unescape_mount_path(one.written), one.path) << one.written;
  }
}

mount_facts facts_of(const std::string& path) {
  mount_facts facts;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return facts;
  struct statx status;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &status) == 0) {
    facts = mount_facts_of(status);
  }
  close(fd);
  return facts;
}

TEST(HostMounts, NewDirectoryHoldsNoMountPoint) {
  temp_dir tree;
  tree.make_dir("SUB");
  mount_facts facts = facts_of(tree.path() + "/SUB");
  if (!facts.known) GTEST_SKIP() << "no mount table here";
  EXPECT_FALSE(facts.on_fat);
  EXPECT_FALSE(facts.may_hold_mount);
}

TEST(HostMounts, DirectoryAboveProcHoldsAMountPoint) {
  struct stat proc;
  struct stat root;
  if (stat("/proc/self", &proc) != 0 || stat("/", &root) != 0 || proc.st_dev == root.st_dev) {
    GTEST_SKIP() << "no proc mounted below /";
  }
  mount_facts facts = facts_of("/");
  if (!facts.known) GTEST_SKIP() << "no mount table here";
  EXPECT_TRUE(facts.may_hold_mount);
}

}  // namespace
