// Reads directories ahead of a depth-first descent on worker threads. A descent opens the
// subdirectories of each directory it lists one after another, so while it works on one, the
// next ones are read already (for a host drive that is one metadata call per entry, which is
// where a walk's time goes); while a worker reads the one the walk asks for, the walk reads the
// next itself. Each listing is produced by the drive's own open_child for the entry the walk's
// lookup would reach, only earlier; results are handed over by key and never change what a
// search delivers. Memory stays bounded: at most two windows of listings are read ahead, and a
// listing the walk has gone past is dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/kernel/delivery_marks.h"
#include "platform/kernel/dos_drive.h"

class read_ahead {
 public:
  /// Reads from `drive` with `threads` workers. The drive must allow open_child calls from
  /// several threads at once.
  read_ahead(dos_drive& drive, unsigned threads);
  ~read_ahead();
  read_ahead(const read_ahead&) = delete;
  read_ahead& operator=(const read_ahead&) = delete;

  /// The walk lists the subdirectories of `listing` (cache key `key`): queue them for reading.
  void expand(const std::string& key, const listing_ptr& listing);
  /// Hands over the listing read ahead for `key` and its delivery marks, waiting while it is
  /// being read. Returns false when it was not read ahead, and the caller opens it itself.
  bool take(const std::string& key, listing_ptr& listing, marks_ptr& marks);

  /// The walk is done with `listing` and its marks: a worker frees them, off the walk's thread.
  void retire(listing_ptr listing, marks_ptr marks);
  /// Stops the workers for good, once the walk itself ran short of descriptors or memory: the
  /// walk then reads alone, with all the process has. What was read already is still taken.
  void stand_down();
  /// True when `listing` failed for want of descriptors or memory, not for its directory.
  static bool is_shortage(const listing_ptr& listing);

  /// The number of workers the CPUs this process may use get: one a CPU beside the walk's, at
  /// most 6; none on one.
  static unsigned default_threads();

 private:
  using rank_path = std::vector<std::uint32_t>;  // child positions from the walk's start
  struct job {
    std::string key;
    listing_ptr parent;
    std::uint32_t index;  // the subdirectory's entry in `parent`
  };
  struct slot {
    std::string key;
    std::uint64_t generation = 0;
    bool done = false;
    bool failed = false;  // the worker ran short of memory or descriptors: the walk reads it
    listing_ptr listing;
    marks_ptr marks;
    bool by_walk = false;  // read on the walk's thread, while it waited for another
  };
  using slot_map = std::map<rank_path, slot>;
  using job_map = std::map<rank_path, job>;
  // What the walk is done with, freed by a worker: memory a worker allocated costs the walk a
  // wait on the worker's allocator to free (hundreds of sleeps a run), and the time to free it.
  struct garbage {
    std::vector<listing_ptr> listings;
    std::vector<marks_ptr> marks;
    std::vector<slot_map::node_type> slots;
    std::vector<job_map::node_type> jobs;
    bool empty() const {
      return listings.empty() && marks.empty() && slots.empty() && jobs.empty();
    }
    std::size_t size() const { return listings.size() + slots.size() + jobs.size(); }
    void clear();
    void take_from(garbage& other);
  };

  void start_workers();
  void work();
  bool read_one(std::unique_lock<std::mutex>& lock, garbage& mine);
  struct claim {  // a job being read: out of the queue, its slot not yet done
    job_map::node_type node;
    rank_path rank;
    std::uint64_t generation = 0;
  };
  /// Under the lock: moves the job at `at` from the queue to a slot that is being read.
  claim claim_job(job_map::iterator at);
  /// Reads `taken` outside the lock and files it under the lock, held again on return. False
  /// when the read ran short of memory or descriptors.
  bool read_claimed(std::unique_lock<std::mutex>& lock, claim& taken, bool by_walk);
  /// The walk reads a queued directory after `awaited` itself. False when there was none;
  /// `again` goes false when the read ran short.
  bool help(std::unique_lock<std::mutex>& lock, const rank_path& awaited, bool& again);
  void free_garbage(std::unique_lock<std::mutex>& lock, garbage& mine);
  struct read_result {
    listing_ptr listing;
    marks_ptr marks;
    job_map children;
    bool failed = false;
    bool by_walk = false;
  };
  void finish_read(const rank_path& rank, const std::string& key, std::uint64_t generation,
                   read_result result);
  job_map children_of(const std::string& key, const listing_ptr& listing,
                      const rank_path& rank) const;
  void queue_children(job_map& children);
  bool has_room(const rank_path& rank) const;
  bool behind(const rank_path& rank) const;
  void drop_passed();
  slot_map::iterator forget(slot_map::iterator at);

  dos_drive& drive_;
  unsigned threads_;
  bool spins_;  // every thread, the walk's too, has a CPU of its own
  std::size_t max_slots_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable slot_done_;
  job_map pending_;               // in the order the walk will open them
  slot_map slots_;                // being read, or read and not yet taken
  std::size_t held_entries_ = 0;  // in the listings of slots_
  std::string current_key_;       // the directory the walk took last, and its place
  rank_path current_rank_;
  bool current_expanded_ = false;
  std::uint64_t generation_ = 0;
  bool walk_waiting_ = false;
  std::string awaited_;  // the key the walk waits for, while walk_waiting_
  std::size_t workers_waiting_ = 0;
  bool stopping_ = false;
  bool started_ = false;     // only the walk's own thread reads and sets it
  garbage garbage_;          // for the next worker to free
  bool collecting_ = false;  // workers run to free garbage_
  garbage staged_;           // the walk's own, handed over at its next take
  // Listings a worker made that the walk took: only the walk's own thread reads and changes it.
  std::unordered_set<const dos_listing*> made_by_workers_;
  std::vector<std::thread> workers_;
};
