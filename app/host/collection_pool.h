// The workers of a collection and the window that puts their results back in order: pieces are
// handed out in the order the walk found them, a run of consecutive ones at a time (most pieces
// are files that hold no drive, done in microseconds, which a hand-over each would cost more
// than; an archive takes far longer, so a run holds as many as take about a millisecond),
// scanned on one worker each, and delivered on the walking thread in that same order. The window
// bounds what is held at once, so a slow piece holds up the others only by as many pieces as the
// window takes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/host/collection_scan.h"

/// Takes each result in order; false stops the collection (the output cannot be written).
using result_taker = std::function<bool(const collection_item& item, item_result& result)>;

class collection_pool {
 public:
  /// Starts `workers` threads (at least one), each on a stack that holds the DOS program, and
  /// holds at most `window` runs of at most `run_pieces` pieces at once. `deliver` takes the
  /// results; `idle` is called about ten times a second while the walking thread waits.
  collection_pool(unsigned workers, std::size_t window, std::size_t run_pieces,
                  result_taker deliver, std::function<void()> idle);
  ~collection_pool();
  collection_pool(const collection_pool&) = delete;
  collection_pool& operator=(const collection_pool&) = delete;

  /// Hands `item` out with the pieces after it, first delivering what is ready; waits while the
  /// window is full. False once the delivery has stopped the collection.
  bool submit(const collection_item& item);
  /// Waits until every piece handed out is delivered (or the delivery stopped).
  void finish();

 private:
  struct slot {
    std::vector<collection_item> items;
    std::vector<item_result> results;
    bool done = false;
  };

  void work();
  void deliver_ready(std::unique_lock<std::mutex>& lock);
  void wait_a_while(std::unique_lock<std::mutex>& lock);
  bool hand_out();
  std::size_t pieces_a_run() const;
  void note_time(std::chrono::steady_clock::duration spent, std::size_t pieces);

  const std::size_t window_;
  const std::size_t run_pieces_;
  std::vector<collection_item> gathered_;   // the run the walking thread is making
  std::atomic<std::uint64_t> piece_ns_{0};  // the time a piece takes, on average; 0: not known
  const result_taker deliver_;
  const std::function<void()> idle_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable result_ready_;
  std::deque<slot> slots_;        // the pieces in the window, in order; references stay valid
  std::uint64_t first_ = 0;       // the number of the piece slots_.front() holds
  std::uint64_t next_taken_ = 0;  // the number of the next piece a worker takes
  bool stopping_ = false;
  bool stopped_ = false;  // the delivery refused a result
  std::vector<std::thread> threads_;
};

/// The number of workers: TWINSPOT_WORKERS when it holds a number from 1 to 1024, else one
/// for each CPU the process may run on.
unsigned collection_workers();
