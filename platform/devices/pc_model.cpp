// The PC that sound_tone programs: timer channel 2, the speaker gate and the BIOS clock. Time
// passes for real only while a tone sounds; without a speaker the clock jumps ahead instead, so
// nobody waits for a tone nobody hears.
#include "platform/devices/pc_model.h"

#include <atomic>
#include <csignal>
#include <cstdint>

#include "platform/devices/speaker.h"

namespace {

// A tick lasts 65536 periods of the timer's input clock, 54.9 ms.
constexpr double tick_ns = 65536.0 * 1e9 / timer_clock_hz;

// The signals that end a run from the keyboard, the terminal or another process. A speaker
// left sounding by a run that ended would go on until the next program stopped it.
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<speaker*> sounding_speaker{nullptr};
struct sigaction previous_actions[std::size(ending_signals)];
bool handler_installed[std::size(ending_signals)];

void silence_and_end(int signal_number) {
  if (speaker* sounding = sounding_speaker.exchange(nullptr)) sounding->stop_from_signal();
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    if (ending_signals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  }
  // Delivered as soon as this handler returns, now with the action the run had before.
  raise(signal_number);
}

void guard_signals(speaker* sounding) {
  sounding_speaker.store(sounding);
  struct sigaction action = {};
  action.sa_handler = silence_and_end;
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    struct sigaction current;
    sigaction(ending_signals[i], nullptr, &current);
    // An ignored signal does not end the run, so it needs no guard.
    handler_installed[i] = current.sa_handler != SIG_IGN &&
                           sigaction(ending_signals[i], &action, &previous_actions[i]) == 0;
  }
}

void release_signals() {
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    if (handler_installed[i]) sigaction(ending_signals[i], &previous_actions[i], nullptr);
    handler_installed[i] = false;
  }
  sounding_speaker.store(nullptr);
}

class pc_model : public pc_ports {
 public:
  explicit pc_model(std::function<std::unique_ptr<speaker>()> open)
      : open_(std::move(open)), epoch_ns_(monotonic_ns()) {}

  ~pc_model() override { silence(); }

  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x43) {
      // Only channel 2 drives the speaker; its command restarts the divisor's byte order.
      if ((value >> 6) == 2) low_byte_next_ = true;
    } else if (port == 0x42) {
      if (low_byte_next_) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
        if (speaker_ != nullptr && sounding_) speaker_->start(divisor_or_65536());
      }
      low_byte_next_ = !low_byte_next_;
    } else if (port == 0x61) {
      gate_ = value;
      if ((gate_ & 0x03) == 0x03) {
        sound();
      } else {
        silence();
      }
    }
  }

  std::uint8_t in(std::uint16_t port) override { return port == 0x61 ? gate_ : 0xFF; }

  std::uint32_t bios_ticks() override {
    return ticks_at_epoch_ + static_cast<std::uint32_t>(ticks_since_epoch(monotonic_ns()));
  }

  void wait_for_interrupt() override {
    if (!sounding_) {
      ++ticks_at_epoch_;
      return;
    }
    waited_tick_ = ticks_since_epoch(monotonic_ns()) + 1;
    waited_tick_ns_ = tick_start_ns(waited_tick_);
    speaker_->hold(waited_tick_ns_);
  }

 private:
  std::uint64_t ticks_since_epoch(std::int64_t now_ns) const {
    return now_ns <= epoch_ns_ ? 0 : static_cast<std::uint64_t>((now_ns - epoch_ns_) / tick_ns);
  }

  std::int64_t tick_start_ns(std::uint64_t tick) const {
    // Rounded up here rather than by std::ceil, the one call that would bind libm at start.
    const double start_ns = static_cast<double>(tick) * tick_ns;
    auto whole_ns = static_cast<std::int64_t>(start_ns);
    if (static_cast<double>(whole_ns) < start_ns) ++whole_ns;
    return epoch_ns_ + whole_ns;
  }

  std::uint32_t divisor_or_65536() const { return divisor_ == 0 ? 65536 : divisor_; }

  void sound() {
    if (sounding_) return;
    // The first tone decides which speaker the run has.
    if (!speaker_chosen_) {
      speaker_ = open_();
      speaker_chosen_ = true;
    }
    if (speaker_ == nullptr) return;
    // A tick begins as the gate opens, so a tone of N ticks lasts N whole ticks every time.
    ticks_at_epoch_ = bios_ticks();
    epoch_ns_ = monotonic_ns();
    waited_tick_ = 0;
    waited_tick_ns_ = epoch_ns_;
    guard_signals(speaker_.get());
    speaker_->start(divisor_or_65536());
    sounding_ = true;
  }

  void silence() {
    if (!sounding_) return;
    sounding_ = false;
    // The clock has tick resolution: a gate closed while it still shows the tick a wait ended
    // on closed, as far as the PC can tell, when that tick began. A late wake-up of the host
    // therefore does not lengthen the tone.
    std::int64_t now_ns = monotonic_ns();
    bool same_tick = waited_tick_ != 0 && ticks_since_epoch(now_ns) == waited_tick_;
    speaker_->stop(same_tick ? waited_tick_ns_ : now_ns);
    release_signals();
  }

  std::function<std::unique_ptr<speaker>()> open_;
  std::unique_ptr<speaker> speaker_;
  bool speaker_chosen_ = false;
  bool sounding_ = false;
  std::uint16_t divisor_ = 0;
  bool low_byte_next_ = true;
  std::uint8_t gate_ = 0;
  std::int64_t epoch_ns_;
  std::uint32_t ticks_at_epoch_ = 0;
  std::uint64_t waited_tick_ = 0;  // the tick the last wait of this tone ended on, or 0
  std::int64_t waited_tick_ns_ = 0;
};

}  // namespace

std::unique_ptr<pc_ports> make_pc_model(std::function<std::unique_ptr<speaker>()> open) {
  return std::make_unique<pc_model>(std::move(open));
}

std::unique_ptr<pc_ports> make_pc_model() {
  return make_pc_model([] { return open_first_speaker(speaker_places{}); });
}
