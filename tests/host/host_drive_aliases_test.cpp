// The names a host directory's entries are seen under: their own 8.3 names, or aliases, read
// from real directories through the host drive, as a search delivers them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/drives/host/host_drive.h"
#include "platform/kernel/drive_table.h"
#include "tests/host_tree.h"

namespace {

// What a "*.*" search with every attribute delivers at the root of a drive on `tree`.
std::vector<std::string> delivered(const temp_dir& tree, const std::string& pattern = "A:\\*.*") {
  drive_table table;
  table.mount('A', make_host_drive(tree.path()));
  std::uint8_t area[dta_size] = {};
  std::vector<std::string> found;
  for (int result = table.find_first(area, pattern.c_str(), 0x16); result == 0;
       result = table.find_next(area)) {
    find_record record;
    dta_load(area, record);
    found.push_back(record.name);
  }
  return found;
}

std::vector<std::string> numbered(const std::string& prefix, int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

struct alias_case {
  const char* rule;
  std::vector<std::string> files;
  std::vector<std::string> directories;
  std::vector<std::string> expected;  // in delivery order
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const alias_case alias_cases[] = {
    {"stems: blanks go, the base is cut to 6 and the extension to 3",
     {"readme.html", "README.TXT", "x"},
     {"Commander Keen 4"},
     {"COMMAN~1", "README.TXT", "README~1.HTM", "X"}},
    {"names that fold to one 8.3 name: the first in host byte order keeps it",
     {"readme.txt", "ReadMe.txt", "README.TXT"},
     {},
     {"README.TXT", "README~1.TXT", "README~2.TXT"}},
    {"an alias a real name of the directory takes is skipped",
     {"PROGRA~1", "PROGRA~3.TXT"},
     {"Program Files", "Program Data"},
     {"PROGRA~1", "PROGRA~2", "PROGRA~3", "PROGRA~3.TXT"}},
    {"the tenth alias of a stem cuts its base to 5, counted in host byte order",
     numbered("Commander ", 1, 10),
     {},
     // "Commander 10" sorts second, so "Commander 9" is the tenth.
     joined(numbered("COMMAN~", 1, 9), {"COMMA~10"})},
    {"leading dots and all but the last dot go; an empty extension is none",
     {".bashrc", ".config.json", "archive.tar.gz", "name."},
     {},
     {"ARCHIV~1.GZ", "BASHRC~1", "CONFIG~1.JSO", "NAME~1"}},
    {"a name of nothing but dots and blanks keeps a stem of _",
     {"...", ". .", " "},
     {},
     {"_~1", "_~2", "_~3"}},
    {"characters outside code page 437 or the DOS set, and bytes that are no UTF-8, become _",
     {"\xD0\xB6\xD0\xB8.txt", "a+b=c;d.txt", "\xFF\xFE.bin", "na\xC3\xAFve.txt", "_", "\xD0\xB6"},
     {},
     {"A_B_C_~1.TXT", "NAIVE.TXT", "_", "__~1.BIN", "__~1.TXT", "_~1"}},
};

TEST(HostAliases, AliasRules) {
  for (const alias_case& row : alias_cases) {
    temp_dir tree;
    for (const std::string& name : row.files) tree.make_file(name, "x");
    for (const std::string& name : row.directories) tree.make_dir(name);
    EXPECT_EQ(delivered(tree), row.expected) << row.rule;
  }
}

// Links to directories, dangling links and special files are never delivered, so they take
// no name: the file go.exe is GO.EXE although the link GO.EXE comes first in byte order.
TEST(HostAliases, OnlyEntriesASearchDeliversTakeNames) {
  temp_dir tree;
  tree.make_dir("d");
  tree.make_file("GO.COM", "x");
  tree.make_file("go.exe", "x");
  tree.make_file("readme.txt", "x");
  tree.make_file("target", "x");
  tree.make_file("x.txt", "x");
  ASSERT_EQ(symlink("d", (tree.path() + "/GO.EXE").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (tree.path() + "/README.TXT").c_str()), 0);
  ASSERT_EQ(symlink("target", (tree.path() + "/LINK.COM").c_str()), 0);
  ASSERT_EQ(mkfifo((tree.path() + "/X.TXT").c_str(), 0600), 0);
  EXPECT_EQ(delivered(tree), (std::vector<std::string>{"D", "GO.COM", "GO.EXE", "LINK.COM",
                                                       "README.TXT", "TARGET", "X.TXT"}));
}

}  // namespace

namespace {

bool mounted_as(const std::string& point, const std::string& type) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, where;
    fields >> id >> parent >> device >> root >> where;
    std::size_t dash = line.find(" - ");
    if (where == point && dash != std::string::npos &&
        line.compare(dash + 3, type.size() + 1, type + " ") == 0) {
      return true;
    }
  }
  return false;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> delivered_at(const std::string& root) {
  drive_table table;
  table.mount('A', make_host_drive(root));
  std::uint8_t area[dta_size] = {};
  std::vector<std::string> found;
  for (int result = table.find_first(area, "A:\\*.*", 0x16); result == 0;
       result = table.find_next(area)) {
    find_record record;
    dta_load(area, record);
    found.push_back(record.name);
  }
  return found;
}

// No program is stored in proc, sysfs, devtmpfs, devpts and their kind, and their entries
// come and go: a host drive never enters one. Other filesystems mounted below it are seen.
TEST(HostFilesystems, PseudoFilesystemsBelowADriveAreInvisible) {
  if (!mounted_as("/proc", "proc")) GTEST_SKIP() << "no proc filesystem at /proc";
  std::vector<std::string> root = delivered_at("/");
  EXPECT_FALSE(holds(root, "PROC"));
  EXPECT_EQ(holds(root, "SYS"), !mounted_as("/sys", "sysfs"));
  EXPECT_EQ(holds(root, "DEV"), !mounted_as("/dev", "devtmpfs"));
  EXPECT_TRUE(holds(root, "ETC"));
  drive_table table;
  table.mount('A', make_host_drive("/"));
  std::uint8_t area[dta_size] = {};
  EXPECT_EQ(table.get_attributes("A:\\PROC"), -1);
  EXPECT_NE(table.find_first(area, "A:\\PROC\\*.*", 0x16), 0);
  if (mounted_as("/dev/pts", "devpts")) {
    std::vector<std::string> dev = delivered_at("/dev");
    EXPECT_FALSE(holds(dev, "PTS"));
    if (mounted_as("/dev/shm", "tmpfs")) {
      EXPECT_TRUE(holds(dev, "SHM"));
    }
  }
}

}  // namespace
