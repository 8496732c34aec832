// Directories read ahead on worker threads must reach a descent exactly as if it had read them
// itself: the same entries in the same order, the same failures, each directory read once.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

namespace {

// A tree of directories D0..D2 nested four deep, each holding two files; each read takes a
// little while (so that reads overlap) and is counted per directory, by the walk's path.
struct tree_faults {
  std::set<std::string> failing;  // directories whose reads find nothing
  // Directories whose first reads run short of descriptors, on any thread; and those whose
  // reads run out of memory on a worker.
  std::map<std::string, int> short_of_descriptors;
  std::set<std::string> short_of_memory_on_workers;
};

void add_tree(memory_drive& drive, const std::string& path, int depth) {
  std::vector<memory_entry> entries;
  if (depth > 0) entries = dots();
  entries.push_back(file("F0.COM"));
  if (depth < 4) {
    for (const char* name : {"D0", "D1", "D2"}) entries.push_back(directory(name));
  }
  entries.push_back(file("F1.EXE"));
  drive.add_directory(path, entries);
  if (depth == 4) return;
  for (const char* name : {"D0", "D1", "D2"}) {
    add_tree(drive, (depth == 0 ? "\\" : path + "\\") + name, depth + 1);
  }
}

// `opened` and `faults` are read and changed by the drive's reads, on any thread.
std::unique_ptr<memory_drive> tree_drive(std::map<std::string, int>& opened, tree_faults& faults) {
  auto drive = std::make_unique<memory_drive>();
  add_tree(*drive, "\\", 0);
  auto mutex = std::make_shared<std::mutex>();
  const std::thread::id walk_thread = std::this_thread::get_id();
  drive->on_open = [&opened, &faults, mutex, walk_thread](const std::string& stored) {
    if (stored == "\\") return open_answer{};  // the root, which the walk reads alone
    std::string path = "C:" + stored;
    std::this_thread::sleep_for(std::chrono::microseconds(50 + (path.size() * 37) % 200));
    {
      std::lock_guard<std::mutex> lock(*mutex);
      ++opened[path];
      auto descriptors = faults.short_of_descriptors.find(path);
      if (descriptors != faults.short_of_descriptors.end() && descriptors->second > 0) {
        --descriptors->second;
        return open_answer{true, unreadable_listing(EMFILE)};
      }
    }
    if (faults.short_of_memory_on_workers.count(path) != 0 &&
        std::this_thread::get_id() != walk_thread) {
      throw std::bad_alloc();
    }
    if (faults.failing.count(path) != 0) return open_answer{true, nullptr};
    return open_answer{};
  };
  return drive;
}

using skip_rule = std::function<bool(const std::string&)>;

// Walks as the scan does: every entry of "*.*", its attributes, then down into directories.
void walk(drive_table& table, const std::string& dir, const skip_rule& skip,
          std::vector<std::string>& seen) {
  std::uint8_t area[dta_size] = {};
  std::string pattern = dir + "\\*.*";
  for (int result = table.find_first(area, pattern.c_str(), 0x16); result == 0;
       result = table.find_next(area)) {
    find_record record;
    dta_load(area, record);
    std::string path = dir + "\\" + record.name;
    int attributes = table.get_attributes(path.c_str());
    seen.push_back(path + " " + std::to_string(attributes));
    if (attributes == -1 || (attributes & attribute_directory) == 0) continue;
    if (std::strcmp(record.name, ".") == 0 || std::strcmp(record.name, "..") == 0) continue;
    if (!skip(path)) walk(table, path, skip, seen);
  }
}

struct walk_case {
  const char* name;
  unsigned threads;
  skip_rule skip;
  std::set<std::string> failing;
};

void PrintTo(const walk_case& c, std::ostream* out) {
  *out << c.name;
}

std::vector<std::string> run_walks(const walk_case& test, unsigned threads, int walks,
                                   std::map<std::string, int>& opened) {
  opened.clear();
  tree_faults faults;
  faults.failing = test.failing;
  drive_table table;
  table.mount('C', tree_drive(opened, faults));
  table.enable_read_ahead('C', threads);
  std::vector<std::string> seen;
  walk(table, "C:", test.skip, seen);
  if (walks > 1) {
    walk(table, "C:\\D1\\D2", test.skip, seen);  // a walk started somewhere else
    walk(table, "C:", test.skip, seen);
  }
  return seen;
}

class ReadAhead : public ::testing::TestWithParam<walk_case> {};

TEST_P(ReadAhead, DescentSeesWhatItWouldHaveReadItself) {
  std::map<std::string, int> opened;
  std::vector<std::string> alone = run_walks(GetParam(), 0, 3, opened);
  EXPECT_GT(alone.size(), 300u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run_walks(GetParam(), GetParam().threads, 3, opened), alone);
  }
}

TEST_P(ReadAhead, ReadsEachDirectoryOfOneWalkOnce) {
  std::map<std::string, int> opened_alone;
  std::map<std::string, int> opened_ahead;
  run_walks(GetParam(), 0, 1, opened_alone);
  run_walks(GetParam(), GetParam().threads, 1, opened_ahead);
  // Only what the walk skips (a skipped directory and what lies below it) is read in vain.
  auto skipped = [&](std::string path) {
    for (std::size_t cut; !GetParam().skip(path); path.resize(cut)) {
      if ((cut = path.rfind('\\')) == std::string::npos) return false;
    }
    return true;
  };
  for (const auto& [path, count] : opened_ahead) {
    EXPECT_EQ(count, 1) << path;
    if (opened_alone.count(path) == 0) {
      EXPECT_TRUE(skipped(path)) << path;
    }
  }
  for (const auto& [path, count] : opened_alone) EXPECT_EQ(opened_ahead[path], count) << path;
}

// A worker that runs short of descriptors or memory leaves its directory to the walk; a walk
// that runs short itself stops the workers and reads again. Nothing is lost either way.
TEST(ReadAheadShortage, WalkReadsWhatTheWorkersCouldNot) {
  auto everything = [](const std::string&) { return false; };
  std::map<std::string, int> opened;
  std::vector<std::string> alone = run_walks({"Alone", 0, everything, {}}, 0, 1, opened);
  for (int round = 0; round < 3; ++round) {
    tree_faults faults;
    faults.short_of_descriptors = {{"C:\\D0", 1}, {"C:\\D1\\D0\\D2", 1}, {"C:\\D2\\D2", 1}};
    faults.short_of_memory_on_workers = {"C:\\D1", "C:\\D0\\D1\\D1"};
    drive_table table;
    table.mount('C', tree_drive(opened, faults));
    table.enable_read_ahead('C', 3);
    std::vector<std::string> seen;
    walk(table, "C:", everything, seen);
    EXPECT_EQ(seen, alone);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, ReadAhead,
    ::testing::Values(walk_case{"Everything", 3, [](const std::string&) { return false; }, {}},
                      walk_case{"OneWorker", 1, [](const std::string&) { return false; }, {}},
                      walk_case{"SkipsEveryD1",
                                4,
                                [](const std::string& path) { return path.ends_with("D1"); },
                                {}},
                      walk_case{"UnreadableDirectories",
                                3,
                                [](const std::string&) { return false; },
                                {"C:\\D0\\D1", "C:\\D2"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
