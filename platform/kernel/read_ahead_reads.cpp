// read_ahead's reads: a worker's loop, and the walk reading a queued directory itself while it
// waits for another. What the walk asks for and hands back is in read_ahead.cpp.
#include <new>
#include <utility>

#include "platform/kernel/read_ahead.h"
#include "platform/kernel/spin_lock.h"

void read_ahead::work() {
  garbage mine;
  std::unique_lock<std::mutex> lock(mutex_);
  while (read_one(lock, mine)) {
  }
}

// Frees what the walk left, outside the lock.
void read_ahead::free_garbage(std::unique_lock<std::mutex>& lock, garbage& mine) {
  std::swap(mine, garbage_);
  lock.unlock();
  mine.clear();
  acquire_spinning(lock, spins_);
}

bool read_ahead::read_one(std::unique_lock<std::mutex>& lock, garbage& mine) {
  while (!stopping_ && (pending_.empty() || !has_room(pending_.begin()->first))) {
    if (!garbage_.empty()) {
      free_garbage(lock, mine);
      continue;
    }
    ++workers_waiting_;
    work_ready_.wait(lock);
    --workers_waiting_;
  }
  if (stopping_) return false;
  claim next = claim_job(pending_.begin());
  // What the walk left is freed on the way, with no lock of its own.
  if (!garbage_.empty()) std::swap(mine, garbage_);
  lock.unlock();
  mine.clear();
  return read_claimed(lock, next, false);
}

read_ahead::claim read_ahead::claim_job(job_map::iterator at) {
  claim taken;
  taken.node = pending_.extract(at);
  taken.rank = taken.node.key();
  taken.generation = generation_;
  slots_[taken.rank] = {taken.node.mapped().key, taken.generation, false, false, nullptr, nullptr};
  return taken;
}

bool read_ahead::read_claimed(std::unique_lock<std::mutex>& lock, claim& taken, bool by_walk) {
  job& next = taken.node.mapped();
  read_result result;
  try {
    result.listing = drive_.open_child(*next.parent, next.index);
    result.failed = is_shortage(result.listing);
    if (result.listing != nullptr && !result.failed) {
      result.children = children_of(next.key, result.listing, taken.rank);
      // After children_of, which builds the name index the marks read.
      result.marks = make_delivery_marks(*result.listing);
    }
  } catch (const std::bad_alloc&) {
    result.failed = true;
  }
  const bool failed = result.failed;
  if (failed) result = read_result{nullptr, nullptr, {}, true};
  result.by_walk = by_walk;
  const std::string key = std::move(next.key);
  taken.node = {};  // the parent's last reference may go with it: not under the lock
  acquire_spinning(lock, spins_);
  finish_read(taken.rank, key, taken.generation, std::move(result));
  return !failed;
}

// A worker reads the directory the walk waits for; rather than sleep until it is done, the walk
// reads the first one queued after it, which it will soon want. On two CPUs the walk and one
// worker are then two readers, and neither waits for the other.
bool read_ahead::help(std::unique_lock<std::mutex>& lock, const rank_path& awaited, bool& again) {
  auto next = pending_.upper_bound(awaited);
  if (next == pending_.end() || !has_room(next->first)) return false;
  claim taken = claim_job(next);
  lock.unlock();
  again = read_claimed(lock, taken, true);
  return true;
}

void read_ahead::finish_read(const rank_path& rank, const std::string& key,
                             std::uint64_t generation, read_result result) {
  // The walk may be waiting for this very read even when its result is dropped (it asks again
  // for a directory it had gone past once its listing left the cache): it must hear of it
  // either way, or it waits for ever. Other reads finishing would only wake it for nothing.
  if (walk_waiting_ && key == awaited_) slot_done_.notify_all();
  auto found = slots_.find(rank);
  if (found == slots_.end() || found->second.generation != generation || found->second.done) {
    return;  // the walk started over meanwhile
  }
  if (behind(rank)) {
    forget(found);
    return;
  }
  slot& done = found->second;
  done.done = true;
  done.failed = result.failed;
  done.listing = std::move(result.listing);
  done.marks = std::move(result.marks);
  done.by_walk = result.by_walk;
  if (done.listing != nullptr) held_entries_ += done.listing->entries.size();
  queue_children(result.children);
}
