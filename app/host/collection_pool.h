// The workers of a collection and the order their findings go out in. The walk's tasks
// (collection_walk.h) run on one worker each, the task whose findings go out first taken first;
// the calling thread delivers the tree of findings depth first, in the walk's order, as each
// task is done. The window bounds the tasks begun ahead of the delivery, so that what is held
// at once does not grow with the collection, and a slow task holds up the others only by as
// many tasks as the window takes.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/host/collection_tree.h"
#include "app/host/collection_walk.h"

/// Takes what a run of `files` files (none: a directory's scan) found, in order; false stops
/// the collection (the output cannot be written).
using piece_taker = std::function<bool(std::uint64_t files, item_result& result)>;

class collection_pool {
 public:
  /// Starts `workers` threads (at least one), each on a stack that holds the DOS program, over
  /// the PATHs `paths`, with tasks of at most `window` in weight begun and not yet delivered.
  /// `deliver` takes the findings; `idle` is called about ten times a second while the delivery
  /// waits.
  collection_pool(std::vector<std::string> paths, unsigned workers, std::size_t window,
                  piece_taker deliver, std::function<void()> idle);
  ~collection_pool();
  collection_pool(const collection_pool&) = delete;
  collection_pool& operator=(const collection_pool&) = delete;

  /// Delivers the findings of every PATH in order; false once the delivery stopped it.
  bool deliver_all();

 private:
  struct by_delivery {
    bool operator()(const walk_node* a, const walk_node* b) const { return comes_before(a, b); }
  };

  bool start_worker();
  static void* run_worker(void* pool);
  void work();
  walk_node* next_task();
  bool delivery_may_go_on() const;
  void publish(std::vector<walk_node*>& fresh, std::uint32_t weight);
  void wait_for(walk_node& node);
  bool deliver_node(walk_node& node);
  void stop();

  walk_shared shared_;
  const std::size_t window_;
  const piece_taker deliver_;
  const std::function<void()> idle_;
  walk_node top_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable node_done_;
  std::set<walk_node*, by_delivery> pending_;  // the tasks no worker has taken yet
  std::size_t begun_ = 0;  // the weight of the tasks taken whose findings are not delivered
  unsigned idle_workers_ = 0;
  const walk_node* awaited_ = nullptr;  // the task the delivery waits for
  bool stopping_ = false;
  std::vector<pthread_t> own_threads_;  // the workers on a stack of their own
  std::vector<std::thread> threads_;    // those on the stack of a thread of their own
};

/// The number of workers: TWINSPOT_WORKERS when it holds a number from 1 to 1024, else one
/// for each CPU the process may run on.
unsigned collection_workers();
