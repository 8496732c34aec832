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

namespace {

// A tree of directories D0..D2 nested four deep, each holding two files; open_child takes a
// little while (so that reads overlap) and counts its calls per directory.
class tree_drive : public dos_drive {
 public:
  struct listing : dos_listing {
    std::string path;
  };
  explicit tree_drive(std::map<std::string, int>& opened)
      : opened_(opened), walk_thread_(std::this_thread::get_id()) {}
  std::set<std::string> failing;  // directories whose open_child fails
  // Directories whose first reads run short of descriptors, on any thread; and those whose
  // reads run out of memory on a worker.
  std::map<std::string, int> short_of_descriptors;
  std::set<std::string> short_of_memory_on_workers;

  listing_ptr open_root() override { return open("C:"); }
  listing_ptr open_child(const dos_listing& parent, const char* name) override {
    const std::string& base = static_cast<const listing&>(parent).path;
    std::string path = base + "\\" + name;
    std::this_thread::sleep_for(std::chrono::microseconds(50 + (path.size() * 37) % 200));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++opened_[path];
      auto descriptors = short_of_descriptors.find(path);
      if (descriptors != short_of_descriptors.end() && descriptors->second > 0) {
        --descriptors->second;
        return unreadable_listing(EMFILE);
      }
    }
    if (short_of_memory_on_workers.count(path) != 0 && std::this_thread::get_id() != walk_thread_) {
      throw std::bad_alloc();
    }
    if (failing.count(path) != 0 || depth(path) > 4 || name[0] != 'D') return nullptr;
    return open(path);
  }

 private:
  static int depth(const std::string& path) {
    return static_cast<int>(std::count(path.begin(), path.end(), '\\'));
  }
  static dos_entry entry(const char* name, std::uint8_t attribute) {
    dos_entry made{};
    std::strncpy(made.name, name, 12);
    made.attribute = attribute;
    return made;
  }
  listing_ptr open(const std::string& path) {
    auto made = std::make_shared<listing>();
    made->path = path;
    if (path != "C:") {
      made->entries.push_back(entry(".", attribute_directory));
      made->entries.push_back(entry("..", attribute_directory));
    }
    made->entries.push_back(entry("F0.COM", attribute_archive));
    if (depth(path) < 4) {
      for (const char* name : {"D0", "D1", "D2"}) {
        made->entries.push_back(entry(name, attribute_directory));
      }
    }
    made->entries.push_back(entry("F1.EXE", attribute_archive));
    return made;
  }
  std::map<std::string, int>& opened_;  // read once the table (and its workers) is gone
  std::thread::id walk_thread_;
  std::mutex mutex_;
};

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
  auto owned = std::make_unique<tree_drive>(opened);
  owned->failing = test.failing;
  drive_table table;
  table.mount('C', std::move(owned));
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
    auto owned = std::make_unique<tree_drive>(opened);
    owned->short_of_descriptors = {{"C:\\D0", 1}, {"C:\\D1\\D0\\D2", 1}, {"C:\\D2\\D2", 1}};
    owned->short_of_memory_on_workers = {"C:\\D1", "C:\\D0\\D1\\D1"};
    drive_table table;
    table.mount('C', std::move(owned));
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
