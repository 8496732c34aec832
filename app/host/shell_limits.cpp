#include "app/host/shell_limits.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace {

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
}

// The main thread's stack grows on demand up to `ulimit -s`, checked as it grows. When the limit
// leaves room for `stack_bytes` beside the arguments and the environment (which the kernel holds
// to a quarter of it), a thread of its own would cost the run its start and a heap arena, a
// tenth of a small run, for nothing.
bool main_stack_holds(std::size_t stack_bytes) {
  if (getpid() != gettid()) return false;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY) return true;
  constexpr rlim_t margin = rlim_t{64} << 10;
  return limit.rlim_cur > margin && limit.rlim_cur - limit.rlim_cur / 4 - margin >= stack_bytes;
}

}  // namespace

void meet_shell_limits() {
  std::signal(SIGXFSZ, SIG_IGN);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, worker_stack_bytes) == 0)
    pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

// The body may end the process with std::exit while the caller waits here. The exit handlers
// and static destructors then run on the body's thread (the drive table's joining its read-ahead
// workers among them), and this thread, blocked in the join, touches none of what they destroy.
void run_on_own_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  if (main_stack_holds(stack_bytes)) {
    body();
    return;
  }
  pthread_attr_t attributes;
  pthread_t thread;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
              pthread_create(&thread, &attributes, run_body,
                             const_cast<std::function<void()>*>(&body)) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    body();  // the shell's stack still holds the common, shallow trees
    return;
  }
  pthread_join(thread, nullptr);
}
