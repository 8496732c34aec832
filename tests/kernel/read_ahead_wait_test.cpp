// The walk asks again for a directory it has gone past (its listing left the cache) while a
// worker is still reading it: the walk must not wait for a result that will be dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "platform/kernel/read_ahead.h"
#include "tests/harness/memory_drive.h"

namespace {

// A root with D0 and D1; reading D0 holds until the test lets it go.
class held_drive {
 public:
  held_drive() {
    drive.add_directory("\\", {directory("D0"), directory("D1")});
    drive.add_directory("\\D0", {});
    drive.add_directory("\\D1", {});
    drive.on_open = [this](const std::string& path) {
      if (path == "\\D0") hold();
      return open_answer{};
    };
  }

  void wait_until_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }

  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  memory_drive drive;

 private:
  void hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(ReadAheadWait, AskingAgainForAPassedDirectoryStillBeingReadDoesNotHang) {
  held_drive drive;
  auto ahead = std::make_unique<read_ahead>(drive.drive, 1);
  listing_ptr root = drive.drive.open_root();
  ahead->expand("C\\", root);
  drive.wait_until_entered();  // the one worker is reading D0 and holds there

  listing_ptr listing;
  marks_ptr marks;
  EXPECT_FALSE(ahead->take("C\\\\D1", listing, marks));  // the walk moves past D0
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drive.release();
  });
  std::promise<bool> taken;
  std::future<bool> again = taken.get_future();
  std::thread walk([&ahead, &taken] {
    listing_ptr got;
    marks_ptr got_marks;
    taken.set_value(ahead->take("C\\\\D0", got, got_marks));
  });
  bool finished = again.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  releaser.join();
  EXPECT_TRUE(finished) << "the walk still waits for a read it had gone past";
  if (finished) {
    EXPECT_FALSE(again.get());  // the walk reads it itself
    walk.join();
  } else {
    walk.detach();  // left waiting, with its read-ahead, until the process ends
    ahead.release();
  }
}

}  // namespace
