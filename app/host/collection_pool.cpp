#include "app/host/collection_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/host/shell_limits.h"

namespace {

// Frees a tree however deep it is, one node at a time.
void free_tree(walk_node& top) {
  std::vector<std::unique_ptr<walk_node>> doomed = std::move(top.children);
  while (!doomed.empty()) {
    std::unique_ptr<walk_node> node = std::move(doomed.back());
    doomed.pop_back();
    for (std::unique_ptr<walk_node>& child : node->children) doomed.push_back(std::move(child));
  }
}

}  // namespace

collection_pool::collection_pool(std::vector<std::string> paths, unsigned workers,
                                 std::size_t window, piece_taker deliver,
                                 std::function<void()> idle)
    : window_(window < 1 ? 1 : window), deliver_(std::move(deliver)), idle_(std::move(idle)) {
  shared_.paths = std::move(paths);
  // A directory of more entries than that still leaves half the window to the runs it holds.
  shared_.most_weight = static_cast<std::uint32_t>(std::max<std::size_t>(window_ / 2, 1));
  top_.kind = walk_node::top;
  top_.scheduled = false;
  top_.done = true;
  for (std::uint32_t at = 0; at < shared_.paths.size(); ++at) {
    walk_node& root = add_child(top_, walk_node::given, 2 * at, 2 * at + 1);
    root.root = at;
    root.path = shared_.paths[at];
    top_.records.push_back({&root, false});
    top_.records.push_back({&root, true});
    pending_.insert(&root);
  }
  if (workers < 1) workers = 1;
  for (unsigned i = 0; i < workers; ++i) {
    if (!start_worker()) {
      threads_.emplace_back([this] { run_on_own_stack(program_stack_bytes, [this] { work(); }); });
    }
  }
}

// A worker runs the DOS program, so its thread is made with the stack that holds it at once; a
// thread of the default size that made one would start twice for every worker.
bool collection_pool::start_worker() {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, program_stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, run_worker, this) == 0;
  pthread_attr_destroy(&attributes);
  if (started) own_threads_.push_back(thread);
  return started;
}

void* collection_pool::run_worker(void* pool) {
  static_cast<collection_pool*>(pool)->work();
  return nullptr;
}

collection_pool::~collection_pool() {
  stop();
  for (pthread_t thread : own_threads_) pthread_join(thread, nullptr);
  for (std::thread& thread : threads_) thread.join();
  free_tree(top_);
}

void collection_pool::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
}

void collection_pool::work() {
  // Each worker opens and closes a file for every file it tells; threads sharing one
  // descriptor table would take turns at its lock for each. A worker's files are its own, so it
  // gets a table of its own (it goes on without one where the system refuses).
  unshare(CLONE_FILES);
  walk_worker worker(shared_);
  const task_publisher publish = [this](std::vector<walk_node*>& fresh, std::uint32_t weight) {
    this->publish(fresh, weight);
  };
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    walk_node* node = next_task();
    if (node == nullptr) {
      if (stopping_) return;
      ++idle_workers_;
      work_ready_.wait(lock);
      --idle_workers_;
      continue;
    }
    lock.unlock();
    worker.run(*node, publish);
    lock.lock();
    node->done.store(true, std::memory_order_release);
    if (delivery_may_go_on()) node_done_.notify_one();
  }
}

// The delivery is woken once the task it waits for is done and there is a batch to deliver:
// half a window begun, or nothing left to begin. Woken for every task, it would sleep and wake
// as often as there are tasks. Its waits end every tenth of a second in any case.
bool collection_pool::delivery_may_go_on() const {
  return awaited_ != nullptr && awaited_->done.load(std::memory_order_relaxed) &&
         (2 * begun_ >= window_ || pending_.empty());
}

// The task to begin next, taken from those waiting, or nullptr. While the window is full, only
// the one the delivery waits for may begin: the delivery cannot go on without it.
walk_node* collection_pool::next_task() {
  if (stopping_ || pending_.empty()) return nullptr;
  auto at = pending_.begin();
  if (begun_ >= window_) {
    if (awaited_ == nullptr) return nullptr;
    at = pending_.find(const_cast<walk_node*>(awaited_));
    if (at == pending_.end()) return nullptr;
  }
  walk_node* node = *at;
  pending_.erase(at);
  ++begun_;
  return node;
}

void collection_pool::publish(std::vector<walk_node*>& fresh, std::uint32_t weight) {
  std::size_t woken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    begun_ += weight;
    pending_.insert(fresh.begin(), fresh.end());
    woken = std::min<std::size_t>(fresh.size(), idle_workers_);
  }
  // As many workers as there are new tasks, at most: waking one costs a system call or two.
  for (std::size_t i = 0; i < woken; ++i) work_ready_.notify_one();
}

void collection_pool::wait_for(walk_node& node) {
  if (node.done.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  awaited_ = &node;
  if (begun_ >= window_ && idle_workers_ > 0) work_ready_.notify_one();
  while (!node.done.load(std::memory_order_acquire)) {
    if (node_done_.wait_for(lock, std::chrono::milliseconds(100)) == std::cv_status::timeout &&
        idle_) {
      lock.unlock();
      idle_();
      lock.lock();
    }
  }
  awaited_ = nullptr;
}

bool collection_pool::deliver_node(walk_node& node) {
  for (told_piece& piece : node.told) {
    if (!deliver_(piece.files, piece.result)) return false;
  }
  std::vector<told_piece>().swap(node.told);
  if (!node.scheduled) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  begun_ -= node.weight;
  // A worker that waits while there are tasks waiting too was kept from them by the window.
  if (idle_workers_ > 0 && !pending_.empty()) work_ready_.notify_one();
  return true;
}

// Depth first over the tree: a node's findings once its task is done, then each of its
// records, what lies below a subdirectory as deep as it goes. A directory delivered is freed
// but for the husk its parent holds.
bool collection_pool::deliver_all() {
  struct frame {
    walk_node* node;
    std::size_t next;
  };
  std::vector<frame> stack{{&top_, 0}};
  while (!stack.empty()) {
    frame& at = stack.back();
    if (at.next == at.node->records.size()) {
      walk_node& done = *at.node;
      stack.pop_back();
      std::vector<std::unique_ptr<walk_node>>().swap(done.children);
      std::vector<walk_record>().swap(done.records);
      std::vector<walk_step>().swap(done.steps);
      continue;
    }
    const walk_record record = at.node->records[at.next++];
    if (record.below) {
      stack.push_back({record.node, 0});
      continue;
    }
    wait_for(*record.node);
    if (!deliver_node(*record.node)) {
      stop();
      return false;
    }
    // The rest of a run of files follows at once.
    if (record.node->kind == walk_node::files && !record.node->records.empty())
      stack.push_back({record.node, 0});
  }
  return true;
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
