#include "app/host/collection_pool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/host/shell_limits.h"

collection_pool::collection_pool(unsigned workers, std::size_t window, std::size_t run_pieces,
                                 result_taker deliver, std::function<void()> idle)
    : window_(window < 1 ? 1 : window),
      run_pieces_(run_pieces < 1 ? 1 : run_pieces),
      deliver_(std::move(deliver)),
      idle_(std::move(idle)) {
  if (workers < 1) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    threads_.emplace_back([this] { run_on_own_stack(program_stack_bytes, [this] { work(); }); });
  }
}

collection_pool::~collection_pool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void collection_pool::work() {
  // Each worker opens and closes a file for every piece; threads sharing one descriptor table
  // would take turns at its lock for each. A worker's files are its own, so it gets a table of
  // its own (it goes on without one where the system refuses).
  unshare(CLONE_FILES);
  collection_worker worker;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || next_taken_ < first_ + slots_.size(); });
    if (stopping_) return;
    slot& taken = slots_[next_taken_++ - first_];
    lock.unlock();
    std::vector<item_result> results;
    results.reserve(taken.items.size());
    const auto started = std::chrono::steady_clock::now();
    for (const collection_item& item : taken.items) results.push_back(worker.scan(item));
    note_time(std::chrono::steady_clock::now() - started, taken.items.size());
    lock.lock();
    taken.results = std::move(results);
    taken.done = true;
    result_ready_.notify_all();
  }
}

// A run should take about a millisecond: long enough that waking a worker for it costs little
// beside it, short enough that archives, which take far longer than files, spread over the
// workers. Until a run has been timed, each piece is a run of its own.
std::size_t collection_pool::pieces_a_run() const {
  constexpr std::uint64_t run_ns = 1'000'000;
  const std::uint64_t piece_ns = piece_ns_.load(std::memory_order_relaxed);
  if (piece_ns == 0) return 1;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(run_ns / piece_ns, 1, run_pieces_));
}

// The time a piece takes, as a running average over the runs done.
void collection_pool::note_time(std::chrono::steady_clock::duration spent, std::size_t pieces) {
  if (pieces == 0) return;
  const auto spent_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
  const std::uint64_t sample =
      std::max<std::uint64_t>(1, static_cast<std::uint64_t>(spent_ns) / pieces);
  const std::uint64_t before = piece_ns_.load(std::memory_order_relaxed);
  piece_ns_.store(before == 0 ? sample : (before * 7 + sample) / 8, std::memory_order_relaxed);
}

void collection_pool::deliver_ready(std::unique_lock<std::mutex>& lock) {
  while (!stopped_ && !slots_.empty() && slots_.front().done) {
    slot ready = std::move(slots_.front());
    slots_.pop_front();
    ++first_;
    lock.unlock();
    bool going_on = true;
    for (std::size_t i = 0; going_on && i < ready.items.size(); ++i) {
      going_on = deliver_(ready.items[i], ready.results[i]);
    }
    lock.lock();
    if (!going_on) stopped_ = true;
  }
}

void collection_pool::wait_a_while(std::unique_lock<std::mutex>& lock) {
  result_ready_.wait_for(lock, std::chrono::milliseconds(100));
  deliver_ready(lock);
  if (!idle_) return;
  lock.unlock();
  idle_();
  lock.lock();
}

bool collection_pool::submit(const collection_item& item) {
  gathered_.push_back(item);
  return gathered_.size() < pieces_a_run() || hand_out();
}

// The run gathered so far goes to the workers.
bool collection_pool::hand_out() {
  std::unique_lock<std::mutex> lock(mutex_);
  deliver_ready(lock);
  while (!stopped_ && slots_.size() >= window_) wait_a_while(lock);
  if (stopped_) return false;
  slots_.push_back({std::move(gathered_), {}, false});
  gathered_.clear();
  work_ready_.notify_one();
  return true;
}

void collection_pool::finish() {
  if (!gathered_.empty()) hand_out();
  std::unique_lock<std::mutex> lock(mutex_);
  deliver_ready(lock);
  while (!stopped_ && !slots_.empty()) wait_a_while(lock);
}

unsigned collection_workers() {
  if (const char* asked = std::getenv("TWINSPOT_WORKERS")) {
    char* end = nullptr;
    const long count = std::strtol(asked, &end, 10);
    if (end != asked && *end == '\0' && count >= 1 && count <= 1024) {
      return static_cast<unsigned>(count);
    }
  }
  cpu_set_t cpus;
  unsigned count = std::thread::hardware_concurrency();
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0)
    count = static_cast<unsigned>(CPU_COUNT(&cpus));
  return count < 1 ? 1 : count;
}
