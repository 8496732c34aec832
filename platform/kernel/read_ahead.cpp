// read_ahead's side of the walk: what it queues, takes and hands back, and the window the
// workers read into; the reads themselves are in read_ahead_reads.cpp.
#include "platform/kernel/read_ahead.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dos_machine.h"
#include "platform/kernel/dos_names.h"
#include "platform/kernel/listing_key.h"
#include "platform/kernel/spin_lock.h"

namespace {

// Enough listings ahead to keep the workers busy while the walk's own thread is held up (on a
// busy machine it loses its CPU for milliseconds at a time, and a small window then leaves every
// worker idle), few enough to stay small: no new read starts once the window holds this many
// listings or their entries this many.
constexpr std::size_t slots_per_worker = 128;
constexpr std::size_t max_held_entries = 32768;
// Measured on the bench's trees: on 15 CPUs, once the walk's own thread was cheap, six read the
// 1,000,000-file tree in 0.17 s where four took 0.21 s, and eight were slower than six again.
// The walk reads too while it would wait, so a CPU each for it and its workers: on two CPUs one
// worker, where two workers and the walk were three threads taking turns on two CPUs.
constexpr unsigned max_workers = 6;

// A worker waiting for room is woken to free what the walk left once this much waits.
constexpr std::size_t max_garbage = 256;

bool is_dot_name(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The CPUs this process may use; the count of those online (a file read) only when that cannot
// be had.
unsigned usable_cpus() {
  cpu_set_t cpus;
  return sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? static_cast<unsigned>(CPU_COUNT(&cpus))
                                                       : std::thread::hardware_concurrency();
}

}  // namespace

read_ahead::read_ahead(dos_drive& drive, unsigned threads)
    : drive_(drive),
      threads_(threads),
      spins_(threads + 1 <= usable_cpus()),
      max_slots_(slots_per_worker * threads) {}

void read_ahead::garbage::clear() {
  listings.clear();
  marks.clear();
  slots.clear();
  jobs.clear();
}

void read_ahead::garbage::take_from(garbage& other) {
  auto move_all = [](auto& to, auto& from) {
    for (auto& item : from) to.push_back(std::move(item));
    from.clear();
  };
  move_all(listings, other.listings);
  move_all(marks, other.marks);
  move_all(slots, other.slots);
  move_all(jobs, other.jobs);
}

// The workers start with the first descent, so that a run without one never starts them.
void read_ahead::start_workers() {
  started_ = true;
  workers_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (...) {
      break;  // fewer workers, or none: the walk then reads everything itself
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  collecting_ = !workers_.empty() && !stopping_;
}

read_ahead::~read_ahead() {
  stand_down();
}

void read_ahead::stand_down() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  slot_done_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  started_ = true;
  collecting_ = false;
  garbage_.clear();
  staged_.clear();
  made_by_workers_.clear();
}

// Each listing is freed on the thread that made it: a free on another thread waits on the
// maker's allocator while the maker allocates. What the walk read itself it frees here.
void read_ahead::retire(listing_ptr listing, marks_ptr marks) {
  if (workers_.empty() || made_by_workers_.erase(listing.get()) == 0) return;
  try {
    staged_.listings.push_back(std::move(listing));
    staged_.marks.push_back(std::move(marks));
  } catch (const std::bad_alloc&) {
  }
}

// A read that fails for want of memory or descriptors says nothing about the directory, which
// the walk then reads itself; the worker stops, so that those left have more of both.
bool read_ahead::is_shortage(const listing_ptr& listing) {
  return listing != nullptr &&
         (listing->error == EMFILE || listing->error == ENFILE || listing->error == ENOMEM);
}

unsigned read_ahead::default_threads() {
  const unsigned count = usable_cpus();
  if (count < 2) return 0;  // one CPU: the deep chains run fastest with none
  return std::min(count - 1, max_workers);
}

// What the walk will open below `listing`, first child first: each subdirectory a search
// delivers, keyed as the walk's own path will name it; each is nameable, so the entry the walk's
// lookup reaches is this one. Ranked below `rank`, the listing's own, and made before the lock
// is taken: the queue takes them in without allocating.
read_ahead::job_map read_ahead::children_of(const std::string& key, const listing_ptr& listing,
                                            const rank_path& rank) const {
  job_map children;
  const auto& entries = listing->entries;
  // The name index and whether the names are settled are worked out here, before other
  // threads can read them, and off the walk's thread.
  find_entry(*listing, "");
  has_settled_names(*listing);
  std::uint32_t position = 0;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const char* name = entries[i].name;
    if ((entries[i].attribute & attribute_directory) == 0 || is_dot_name(name)) continue;
    if (!is_nameable(*listing, i)) continue;
    rank_path child_rank = rank;
    child_rank.push_back(position++);
    children.emplace(std::move(child_rank), job{child_key(key, name), listing, i});
  }
  return children;
}

void read_ahead::queue_children(job_map& children) {
  const std::size_t count = children.size();
  pending_.merge(children);
  if (count >= workers_waiting_) {
    work_ready_.notify_all();
  } else {
    for (std::size_t i = 0; i < count; ++i) work_ready_.notify_one();
  }
}

// Rank paths compare as the walk visits: a directory before its subtree, a subtree before the
// next sibling. So anything at or before the place the walk took last will not be asked for.
bool read_ahead::behind(const rank_path& rank) const {
  return rank <= current_rank_;
}

// A full window still takes a directory the walk will want before the last one it holds, up to
// twice its size: else, once the walk has read a directory itself, that directory's subtree
// queues behind a full window, and the walk reads all of it alone while the workers wait.
bool read_ahead::has_room(const rank_path& rank) const {
  if (slots_.size() < max_slots_ && held_entries_ < max_held_entries) return true;
  return slots_.size() < 2 * max_slots_ && held_entries_ < 2 * max_held_entries &&
         !slots_.empty() && rank < slots_.rbegin()->first;
}

read_ahead::slot_map::iterator read_ahead::forget(slot_map::iterator at) {
  const slot& gone = at->second;
  if (gone.done && gone.listing != nullptr) held_entries_ -= gone.listing->entries.size();
  if (!collecting_) return slots_.erase(at);
  auto next = std::next(at);
  garbage_.slots.push_back(slots_.extract(at));
  return next;
}

// What the walk has gone past is at the front of both maps, which are in the walk's order.
void read_ahead::drop_passed() {
  for (auto at = slots_.begin(); at != slots_.end() && behind(at->first);) {
    at = at->second.done ? forget(at) : std::next(at);  // a read still running goes when done
  }
  while (!pending_.empty() && behind(pending_.begin()->first)) {
    if (collecting_) {
      garbage_.jobs.push_back(pending_.extract(pending_.begin()));
    } else {
      pending_.erase(pending_.begin());
    }
  }
  // Sleeping workers wake when half the window is free, together, rather than one per listing
  // taken: fewer wake-ups for the same reads.
  if (workers_waiting_ > 0 && !pending_.empty() && slots_.size() <= max_slots_ / 2 &&
      held_entries_ < max_held_entries / 2) {
    work_ready_.notify_all();
  }
}

void read_ahead::expand(const std::string& key, const listing_ptr& listing) {
  if (!started_) start_workers();
  if (workers_.empty() || listing == nullptr) return;
  // Only the walk's thread reads and writes these two: no lock needed to look.
  if (key == current_key_ && current_expanded_) return;
  // Short of memory, the walk reads on without help.
  job_map children;
  try {
    children = children_of(key, listing, key == current_key_ ? current_rank_ : rank_path{});
  } catch (const std::bad_alloc&) {
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  acquire_spinning(lock, spins_);
  if (key != current_key_) {
    // A walk that starts somewhere new: what was read for the old one goes.
    pending_.clear();
    slots_.clear();
    held_entries_ = 0;
    ++generation_;
    current_key_ = key;
    current_rank_.clear();
  }
  current_expanded_ = true;
  queue_children(children);
}

bool read_ahead::take(const std::string& key, listing_ptr& listing, marks_ptr& marks) {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  acquire_spinning(lock, spins_);
  if (collecting_ && !staged_.empty()) {
    garbage_.take_from(staged_);
    // Workers that wait for room free it meanwhile; one is woken when much is left.
    if (workers_waiting_ > 0 && garbage_.size() >= max_garbage) work_ready_.notify_one();
  }
  // The directory asked for is nearly always the first in the window.
  auto find_slot = [&] {
    return std::find_if(slots_.begin(), slots_.end(),
                        [&](const auto& held) { return held.second.key == key; });
  };
  auto found = find_slot();
  bool flushed = false;
  bool helping = true;
  while (found != slots_.end() && !found->second.done && !stopping_) {
    if (!flushed) {
      // The screen gets what the program wrote before the walk waits; not under the lock,
      // since a write that fails ends the run, and the end stops the workers.
      lock.unlock();
      flush_before_wait();
      acquire_spinning(lock, spins_);
      flushed = true;
    } else if (!helping || !help(lock, rank_path(found->first), helping)) {
      walk_waiting_ = true;
      awaited_ = key;
      slot_done_.wait(lock);
      walk_waiting_ = false;
    }
    found = find_slot();
  }
  if (found != slots_.end() && found->second.done) {
    bool read = !found->second.failed;
    listing = found->second.listing;
    marks = std::move(found->second.marks);
    if (read && !found->second.by_walk) {
      try {
        made_by_workers_.insert(listing.get());
      } catch (const std::bad_alloc&) {
      }
    }
    current_key_ = key;
    current_rank_ = found->first;
    current_expanded_ = read;  // a worker queued its children as it finished
    forget(found);
    drop_passed();
    return read;
  }
  // Not read yet: the walk reads it itself, and the workers move on past it.
  for (auto at = pending_.begin(); at != pending_.end(); ++at) {
    if (at->second.key != key) continue;
    current_key_ = key;
    current_rank_ = at->first;
    current_expanded_ = false;
    drop_passed();
    break;
  }
  return false;
}
