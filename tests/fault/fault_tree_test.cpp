// A tree that changes while the scan runs, on the real host drive: a directory removed, a file
// replaced by a directory (and a directory by a file), a directory made unreadable. A wrapper
// around the drive table changes the temporary tree just before a chosen search. Whatever
// changed, the run lists what it could still read, and ends normally.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/host/failure_report.h"
#include "app/host/service_watch.h"
#include "platform/drives/fat/fat_image.h"
#include "platform/drives/host/host_drive.h"
#include "platform/kernel/drive_table.h"
#include "tests/harness/in_process.h"
#include "tests/host_tree.h"
#include "tests/run_program.h"

namespace {

// Runs `change` once, just before the first search or attribute query of `path`.
class changing_tree : public dos_file_services {
 public:
  changing_tree(dos_file_services& table, std::string path, std::function<void()> change)
      : table_(table), path_(std::move(path)), change_(std::move(change)) {}

  int find_first(dta_address area, const char* pattern, unsigned attributes) override {
    before(pattern);
    return table_.find_first(area, pattern, attributes);
  }
  int find_next(dta_address area) override { return table_.find_next(area); }
  int get_details(const char* path, find_record& record) override {
    before(path);
    return table_.get_details(path, record);
  }
  int get_attributes(const char* path) override {
    before(path);
    return table_.get_attributes(path);
  }

 private:
  void before(const char* path) {
    if (change_ != nullptr && path_ == path) {
      change_();
      change_ = nullptr;
    }
  }

  dos_file_services& table_;
  std::string path_;
  std::function<void()> change_;
};

class silent_ports : public pc_ports {
 public:
  void out(std::uint16_t, std::uint8_t) override {}
  std::uint8_t in(std::uint16_t) override { return 0; }
  std::uint32_t bios_ticks() override { return ticks_; }
  void wait_for_interrupt() override { ++ticks_; }

 private:
  std::uint32_t ticks_ = 0;
};

struct tree_run {
  std::string out;
  int status = -1;
  std::string why_not;  // why an unprivileged run could not be made; empty when it ran
};

// The program, in this process, over `files`, with `arguments`.
tree_run run_on(dos_file_services& files, const std::vector<std::string>& arguments) {
  captured_output output;
  silent_ports ports;
  in_process_machine machine;
  machine.files = &files;
  machine.output = &output;
  machine.ports = &ports;
  tree_run result;
  result.status = run_in_process(machine, arguments);
  result.out = output.bytes();
  return result;
}

// The program, in this process, on C: = `drive`, with the arguments C:\ /S /N and `change`
// made just before the search of `when`; `read_ahead_threads` read directories ahead as the
// host program has them do.
tree_run run_changing_drive(std::unique_ptr<dos_drive> drive, const std::string& when,
                            std::function<void()> change, unsigned read_ahead_threads = 0) {
  drive_table table;
  table.mount('C', std::move(drive));
  table.enable_read_ahead('C', read_ahead_threads);
  table.set_logged('C');
  changing_tree files(table, when, std::move(change));
  return run_on(files, {"C:\\", "/S", "/N"});
}

tree_run run_changing(const std::string& root, const std::string& when,
                      std::function<void()> change) {
  return run_changing_drive(make_host_drive(root), when, std::move(change));
}

// As run_changing, but without the privileges of root, who reads any directory: in a child
// that has become the user nobody, on a tree handed to nobody.
tree_run run_changing_unprivileged(const temp_dir& tree, const std::string& when,
                                   std::function<void()> change) {
  if (geteuid() != 0) return run_changing(tree.path(), when, std::move(change));
  tree_run result;
  // Where uid 65534 does not exist (a user namespace that maps only root), nothing is handed on.
  if (chown(tree.path().c_str(), 65534, 65534) != 0) {
    result.why_not = std::string("no user nobody (uid 65534) here: ") + std::strerror(errno);
    return result;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path())) {
    if (lchown(entry.path().c_str(), 65534, 65534) != 0) ADD_FAILURE() << entry.path();
  }
  int channel[2];
  if (pipe(channel) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    tree_run run = run_changing(tree.path(), when, std::move(change));
    std::string message = static_cast<char>(run.status) + run.out;
    bool sent =
        ::write(channel[1], message.data(), message.size()) == static_cast<ssize_t>(message.size());
    _exit(sent ? 0 : 4);
  }
  close(channel[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    result.why_not = "cannot become the user nobody (uid 65534)";
    return result;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.empty()) return result;
  result.status = static_cast<unsigned char>(bytes[0]);
  result.out = bytes.substr(1);
  return result;
}

void make_twins(const temp_dir& tree, const std::string& directory, const std::string& stem = "P") {
  tree.make_file(directory + "/" + stem + ".COM", "c");
  tree.make_file(directory + "/" + stem + ".EXE", "e");
}

std::string listed_pair(const std::string& directory, const std::string& stem = "P") {
  return crlf(directory + "\\" + stem + ".COM\n" + directory + "\\" + stem + ".EXE\n\n");
}

const std::string before_listing = title_box_bytes() + heading_bytes("C:\\") + "\r\n";

TEST(FaultTree, DirectoryRemovedWhileTheScanRuns) {
  temp_dir tree;
  for (const char* name : {"A", "B", "C"}) make_twins(tree, name);
  tree_run run = run_changing(tree.path(), "C:\\A\\*.COM",
                              [&] { std::filesystem::remove_all(tree.path() + "/B"); });
  EXPECT_EQ(run.out, before_listing + listed_pair("C:\\A") + listed_pair("C:\\C"));
  EXPECT_EQ(run.status, 0);
}

TEST(FaultTree, DirectoriesRemovedWhileReadAheadIsAtWork) {
  // Workers may have read a directory before it went, or not: either listing is sound, and
  // nothing else may happen.
  temp_dir tree;
  std::string expected_gone = before_listing + listed_pair("C:\\A");
  for (int i = 0; i < 40; ++i) {
    std::string name = "D" + std::to_string(i);
    make_twins(tree, "A/" + name);
    make_twins(tree, "A/" + name + "/SUB");
  }
  make_twins(tree, "A");
  for (int round = 0; round < 5; ++round) {
    temp_dir copy;
    std::filesystem::copy(tree.path(), copy.path(), std::filesystem::copy_options::recursive);
    tree_run run = run_changing_drive(
        make_host_drive(copy.path()), "C:\\A\\D0",
        [&] {
          for (int i = 1; i < 40; i += 2) {
            std::filesystem::remove_all(copy.path() + "/A/D" + std::to_string(i));
          }
        },
        4);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, expected_gone.size()), expected_gone);
    // Every directory that stayed is listed, in order, with its subdirectory.
    std::size_t at = expected_gone.size();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("D" + std::to_string(i));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string group = listed_pair("C:\\A\\" + name) + listed_pair("C:\\A\\" + name + "\\SUB");
      bool removed = (std::stoi(name.substr(1)) % 2) == 1;
      if (run.out.compare(at, group.size(), group) == 0) {
        at += group.size();
      } else {
        EXPECT_TRUE(removed) << name << " missing";
        // A directory removed while a worker read it may show its own pair, its subdirectory's,
        // both or neither: each listing is what stood there when it was read.
        for (std::string part :
             {listed_pair("C:\\A\\" + name), listed_pair("C:\\A\\" + name + "\\SUB")}) {
          if (run.out.compare(at, part.size(), part) == 0) at += part.size();
        }
      }
    }
    EXPECT_EQ(at, run.out.size()) << run.out.substr(expected_gone.size());
  }
}

// A directory swapped for a link to outside the drive between its listing and its descent: the
// descent never goes through the link, at the swapped directory itself nor above it, with or
// without read-ahead (workers may have read the directory before the swap: what stood there).
TEST(FaultTree, DirectorySwappedForALinkToOutsideIsNotEntered) {
  struct swap_case {
    const char* directory;  // swapped for a link to its copy outside, holding OUT twins too
    const char* when;       // just before this search
    std::vector<std::string> listed;  // the directories a run without read-ahead lists
  };
  const swap_case cases[] = {
      {"B", "C:\\A\\*.COM", {"A", "A\\B", "A\\B\\C", "A\\B\\C\\D"}},
      {"A/B", "C:\\A\\B\\C\\D\\*.COM", {"A", "A\\B", "A\\B\\C", "B", "B\\E"}},
  };
  for (const swap_case& row : cases) {
    for (unsigned threads : {0u, 4u}) {
      SCOPED_TRACE(std::string(row.directory) + " with " + std::to_string(threads) + " workers");
      temp_dir tree;
      temp_dir outside;
      for (const char* name : {"A", "A/B", "A/B/C", "A/B/C/D", "B", "B/E"}) {
        make_twins(tree, name);
        make_twins(outside, name, "OUT");
      }
      const std::string swapped = tree.path() + "/" + row.directory;
      tree_run run = run_changing_drive(
          make_host_drive(tree.path()), row.when,
          [&] {
            std::filesystem::remove_all(swapped);
            ASSERT_EQ(symlink((outside.path() + "/" + row.directory).c_str(), swapped.c_str()), 0);
          },
          threads);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out.find("OUT"), std::string::npos) << run.out;
      if (threads > 0) continue;
      std::string expected = before_listing;
      for (const std::string& directory : row.listed) expected += listed_pair("C:\\" + directory);
      EXPECT_EQ(run.out, expected);
    }
  }
}

TEST(FaultTree, FileReplacedByADirectoryAndADirectoryByAFile) {
  temp_dir tree;
  for (const char* name : {"A", "B", "C"}) make_twins(tree, name);
  tree_run run = run_changing(tree.path(), "C:\\A\\*.COM", [&] {
    std::filesystem::remove(tree.path() + "/B/P.EXE");
    make_twins(tree, "B/P.EXE", "Q");
    std::filesystem::remove_all(tree.path() + "/C");
    tree.make_file("C", "now a file");
  });
  // B's P.COM has no twin any more (its P.EXE is a directory, which the probe does not
  // match), but the directory P.EXE is entered; C is no directory any more.
  EXPECT_EQ(run.out, before_listing + listed_pair("C:\\A") + listed_pair("C:\\B\\P.EXE", "Q"));
  EXPECT_EQ(run.status, 0);
}

TEST(FaultTree, DirectoryMadeUnreadableWhileTheScanRuns) {
  temp_dir tree;
  for (const char* name : {"A", "B", "C"}) make_twins(tree, name);
  make_twins(tree, "B/INNER");
  std::string b = tree.path() + "/B";
  tree_run run = run_changing_unprivileged(tree, "C:\\A\\*.COM", [b] { chmod(b.c_str(), 0); });
  if (!run.why_not.empty()) GTEST_SKIP() << run.why_not;
  EXPECT_EQ(run.out, before_listing + listed_pair("C:\\A") + listed_pair("C:\\C"));
  EXPECT_EQ(run.status, 0);
}

TEST(FaultTree, SearchedDirectoryRemovedBetweenItsOwnSearches) {
  // The directory goes while its own entries are being delivered: the listing read at the
  // first search still delivers the rest, and the subdirectories it names are simply gone.
  temp_dir tree;
  make_twins(tree, "A");
  make_twins(tree, "A/SUB1");
  make_twins(tree, "A/SUB2");
  tree_run run = run_changing(tree.path(), "C:\\A\\SUB1",
                              [&] { std::filesystem::remove_all(tree.path() + "/A"); });
  EXPECT_EQ(run.out, before_listing + listed_pair("C:\\A"));
  EXPECT_EQ(run.status, 0);
}

TEST(FaultTree, ImageTruncatedWhileTheScanRuns) {
  // What was read before stays listed; what lies beyond the image's new end reads as nothing.
  temp_dir work;
  for (const char* name : {"A", "B"}) make_twins(work, name);
  std::string image = work.path() + "/disk.img";
  std::string tools = "cd '" + work.path() + "' && export MTOOLS_SKIP_CHECK=1 && ";
  ASSERT_EQ(std::system((tools + "mkfs.fat -C disk.img 1440 >/dev/null && mcopy -s -i disk.img A B"
                                 " ::/")
                            .c_str()),
            0);
  std::string reason;
  std::unique_ptr<dos_drive> drive = open_fat_image(image.c_str(), 0, reason);
  ASSERT_NE(drive, nullptr) << reason;
  tree_run run = run_changing_drive(std::move(drive), "C:\\A\\P.EXE",
                                    [&] { std::filesystem::resize_file(image, 0); });
  EXPECT_EQ(run.out, before_listing + listed_pair("C:\\A"));
  EXPECT_EQ(run.status, 0);
}

// A file listed, then gone before the full listing reads its size and date: its pair is left
// out, the failure is said, and the run fails; the other pair is listed as it stands.
TEST(FaultTree, FileGoneBeforeItsDetailsAreReadLeavesItsPairOut) {
  temp_dir tree;
  make_dated_file(tree, "A.COM", 10, utc(1994, 5, 6, 13, 23));
  make_dated_file(tree, "A.EXE", 20, utc(1994, 5, 6, 13, 23));
  make_dated_file(tree, "B.COM", 30, utc(1994, 5, 6, 13, 23));
  std::string gone = make_dated_file(tree, "B.EXE", 40, utc(1994, 5, 6, 13, 23));
  drive_table table;
  table.mount('C', make_host_drive(tree.path()));
  table.set_logged('C');
  service_watch watch(table);
  failure_report failures;
  watch.add_listener(failures);
  changing_tree files(watch, "C:\\B.EXE", [&] { unlink(gone.c_str()); });
  setenv("TZ", "UTC", 1);
  tzset();
  tree_run run = run_on(files, {"C:\\"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, title_box_bytes() + heading_bytes("C:\\") + tick(0) +
                         listed(16, "C:\\A.COM", 10, 5, 6, 94, 13, 23) +
                         listed(16, "C:\\A.EXE", 20, 5, 6, 94, 13, 23) + tick(1) + " \r\n" +
                         finish_bytes);
  EXPECT_TRUE(failures.failed());
}

}  // namespace
