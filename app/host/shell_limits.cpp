#include "app/host/shell_limits.h"

#include <pthread.h>

#include <csignal>

namespace {

void* run_body(void* body) {
  (*static_cast<const std::function<void()>*>(body))();
  return nullptr;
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
