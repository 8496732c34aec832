#include "platform/kernel/read_ahead.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/dos_machine.h"
#include "platform/kernel/dos_names.h"
#include "platform/kernel/listing_key.h"

namespace {

// Enough listings ahead to keep the workers busy while the walk's own thread is held up (on a
// busy machine it loses its CPU for milliseconds at a time, and a small window then leaves every
// worker idle), few enough to stay small: no new read starts once the window holds this many
// listings or their entries this many.
constexpr std::size_t slots_per_worker = 128;
constexpr std::size_t max_held_entries = 32768;
// Measured on the bench's tree and deep chains: one worker a CPU up to four is as fast as eight
// on an idle machine of 15 CPUs, and on two CPUs two workers take 0.6 times as long as one (the
// walk waiting on a lone worker); more than four only add wake-ups on a loaded machine.
constexpr unsigned max_workers = 4;

bool is_dot_name(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

read_ahead::read_ahead(dos_drive& drive, unsigned threads)
    : drive_(drive), threads_(threads), max_slots_(slots_per_worker * threads) {}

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
}

// A read that fails for want of memory or descriptors says nothing about the directory, which
// the walk then reads itself; the worker stops, so that those left have more of both.
bool read_ahead::is_shortage(const listing_ptr& listing) {
  return listing != nullptr &&
         (listing->error == EMFILE || listing->error == ENFILE || listing->error == ENOMEM);
}

unsigned read_ahead::default_threads() {
  // The CPUs this process may use; the count of those online (a file read) only when that
  // cannot be had.
  cpu_set_t cpus;
  const unsigned count = sched_getaffinity(0, sizeof cpus, &cpus) == 0
                             ? static_cast<unsigned>(CPU_COUNT(&cpus))
                             : std::thread::hardware_concurrency();
  if (count < 2) return 0;  // one CPU: the deep chains run fastest with none
  return std::min(count, max_workers);
}

// What the walk will open below `listing`, first child first: each subdirectory a search
// delivers, keyed as the walk's own path will name it; each is nameable, so the entry the walk's
// lookup reaches is this one. Ranks are relative to the
// listing's own.
read_ahead::child_list read_ahead::children_of(const std::string& key,
                                               const listing_ptr& listing) const {
  child_list children;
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
    children.emplace_back(rank_path{position++}, job{child_key(key, name), listing, i});
  }
  return children;
}

void read_ahead::queue_children(child_list children, const rank_path& rank) {
  for (auto& [child_rank, child] : children) {
    rank_path full = rank;
    full.insert(full.end(), child_rank.begin(), child_rank.end());
    pending_.emplace(std::move(full), std::move(child));
  }
  if (children.size() >= workers_waiting_) {
    work_ready_.notify_all();
  } else {
    for (std::size_t i = 0; i < children.size(); ++i) work_ready_.notify_one();
  }
}

// Rank paths compare as the walk visits: a directory before its subtree, a subtree before the
// next sibling. So anything at or before the place the walk took last will not be asked for.
bool read_ahead::behind(const rank_path& rank) const {
  return rank <= current_rank_;
}

bool read_ahead::has_room() const {
  return slots_.size() < max_slots_ && held_entries_ < max_held_entries;
}

read_ahead::slot_map::iterator read_ahead::forget(slot_map::iterator at) {
  const slot& gone = at->second;
  if (gone.done && gone.listing != nullptr) held_entries_ -= gone.listing->entries.size();
  return slots_.erase(at);
}

// What the walk has gone past is at the front of both maps, which are in the walk's order.
void read_ahead::drop_passed() {
  for (auto at = slots_.begin(); at != slots_.end() && behind(at->first);) {
    at = at->second.done ? forget(at) : std::next(at);  // a read still running goes when done
  }
  while (!pending_.empty() && behind(pending_.begin()->first)) pending_.erase(pending_.begin());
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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (key == current_key_ && current_expanded_) return;
  }
  // Short of memory, the walk reads on without help.
  child_list children;
  try {
    children = children_of(key, listing);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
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
  try {
    queue_children(std::move(children), current_rank_);
  } catch (const std::bad_alloc&) {
  }
}

bool read_ahead::take(const std::string& key, listing_ptr& listing) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The directory asked for is nearly always the first in the window.
  auto find_slot = [&] {
    return std::find_if(slots_.begin(), slots_.end(),
                        [&](const auto& held) { return held.second.key == key; });
  };
  auto found = find_slot();
  while (found != slots_.end() && !found->second.done && !stopping_) {
    // The screen gets what the program wrote before the walk waits; not under the lock, since
    // a write that fails ends the run, and the end stops the workers.
    lock.unlock();
    flush_before_wait();
    lock.lock();
    found = find_slot();
    if (found == slots_.end() || found->second.done || stopping_) break;
    walk_waiting_ = true;
    awaited_ = key;
    slot_done_.wait(lock);
    walk_waiting_ = false;
    found = find_slot();
  }
  if (found != slots_.end() && found->second.done) {
    bool read = !found->second.failed;
    listing = found->second.listing;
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

void read_ahead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (read_one(lock)) {
  }
}

bool read_ahead::read_one(std::unique_lock<std::mutex>& lock) {
  while (!stopping_ && (pending_.empty() || !has_room())) {
    ++workers_waiting_;
    work_ready_.wait(lock);
    --workers_waiting_;
  }
  if (stopping_) return false;
  auto first = pending_.begin();
  rank_path rank = first->first;
  job next = std::move(first->second);
  pending_.erase(first);
  const std::uint64_t generation = generation_;
  slots_[rank] = {next.key, generation, false, false, nullptr};
  lock.unlock();

  listing_ptr listing;
  child_list children;
  bool failed = false;
  try {
    listing = drive_.open_child(*next.parent, next.index);
    failed = is_shortage(listing);
    if (listing != nullptr && !failed) children = children_of(next.key, listing);
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) {
    listing.reset();
    children.clear();
  }
  next.parent.reset();
  lock.lock();
  finish_read(rank, next.key, generation, std::move(listing), std::move(children), failed);
  return !failed;
}

void read_ahead::finish_read(const rank_path& rank, const std::string& key,
                             std::uint64_t generation, listing_ptr listing, child_list children,
                             bool failed) {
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
  done.failed = failed;
  done.listing = std::move(listing);
  if (done.listing != nullptr) held_entries_ += done.listing->entries.size();
  try {
    queue_children(std::move(children), rank);
  } catch (const std::bad_alloc&) {
    done.failed = true;  // the walk reads it again and queues its children itself
  }
}
