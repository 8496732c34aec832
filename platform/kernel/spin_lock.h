// Taking a lock that other threads hold only for a moment.
#pragma once

#include <mutex>

/// Takes `lock`, trying it a while first when `spin` (every thread has a CPU of its own).
inline void acquire_spinning(std::unique_lock<std::mutex>& lock, bool spin) {
  // The lock guards a few map operations at a time: held by another thread it is nearly always
  // free again within a microsecond, where sleeping on it costs a context switch on each side
  // (hundreds a run, most of the walk's waiting). Only while every thread has a CPU of its own:
  // otherwise the holder may be the thread the spinner keeps from running.
  constexpr int spin_tries = 200;
  for (int i = 0; spin && i < spin_tries; ++i) {
    if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  lock.lock();
}
