#include <cstdint>

#include "platform/host_machine.h"

namespace {

// Without a speaker the tone is silent, and the clock runs ahead so that nobody waits for it.
class pc_model : public pc_ports {
 public:
  void out(std::uint16_t port, std::uint8_t value) override {
    if (port == 0x43) {
      command_ = value;
      low_byte_next_ = true;
    } else if (port == 0x42) {
      if (low_byte_next_) {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0xFF00) | value);
      } else {
        divisor_ = static_cast<std::uint16_t>((divisor_ & 0x00FF) | (value << 8));
      }
      low_byte_next_ = !low_byte_next_;
    } else if (port == 0x61) {
      gate_ = value;
    }
  }

  std::uint8_t in(std::uint16_t port) override { return port == 0x61 ? gate_ : 0xFF; }

  std::uint32_t bios_ticks() override { return ticks_; }

  void wait_for_interrupt() override { ++ticks_; }

 private:
  std::uint8_t command_ = 0;
  std::uint16_t divisor_ = 0;
  bool low_byte_next_ = true;
  std::uint8_t gate_ = 0;
  std::uint32_t ticks_ = 0;
};

}  // namespace

std::unique_ptr<pc_ports> make_pc_model() { return std::make_unique<pc_model>(); }
