// What a provider plugs in beneath the DOS services: the file services, the output device, the
// PC's ports and clock, and the way the process ends. The host program installs the real ones;
// the tests install their in-memory double.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos_types.h"

/// The file half of the DOS kernel. The search state of a search lives in the transfer area
/// handed in, so a search in one area is untouched by searches in any other.
class dos_file_services {
 public:
  virtual ~dos_file_services() = default;
  /// Starts a search in `area` and writes the first match into it; 0 on a match, -1 otherwise.
  virtual int find_first(dta_address area, const char* pattern, unsigned attributes) = 0;
  /// Continues the search whose state lies in `area`; 0 on a match, -1 otherwise.
  virtual int find_next(dta_address area) = 0;
  /// The attribute word of `path`, or -1.
  virtual int get_attributes(const char* path) = 0;
  /// Puts the size, date and time of the file at `path` into `record`, read now when its search
  /// delivered it without them; 0, or -1 when they cannot be read (the file is gone). A
  /// provider whose searches deliver them keeps this default.
  virtual int get_details(const char* /*path*/, find_record& /*record*/) { return 0; }
  /// Called whenever the program makes another area current.
  virtual void dta_switched(dta_address /*area*/) {}
};

/// Where standard output's bytes go, after the text-mode translation.
class output_device {
 public:
  virtual ~output_device() = default;
  /// Writes all `size` bytes; returns 0, or an errno value when they could not be written.
  virtual int write(const char* bytes, std::size_t size) = 0;
  /// True for a terminal: standard output is then written within about 1 ms and before every
  /// wait; anywhere else (a file, a pipe, the null device) it collects in 512-byte blocks.
  virtual bool is_terminal() = 0;
};

/// The PC as the speaker tone sees it: I/O ports and the BIOS clock.
class pc_ports {
 public:
  virtual ~pc_ports() = default;
  virtual void out(std::uint16_t port, std::uint8_t value) = 0;
  virtual std::uint8_t in(std::uint16_t port) = 0;
  /// The BIOS tick counter at 0040:006Ch, 18.2 ticks a second.
  virtual std::uint32_t bios_ticks() = 0;
  /// Waits, interrupts enabled, until the next clock interrupt.
  virtual void wait_for_interrupt() = 0;
};

/// Ends the process; the tests' double ends the program run instead.
using terminate_function = void (*)(int status);
/// Reports a failure of the host (one line, without line end) on its error stream.
using report_function = void (*)(const char* line);

inline constexpr std::size_t default_stack_bytes = 40000;

struct dos_machine {
  dos_file_services* files = nullptr;
  output_device* output = nullptr;
  pc_ports* ports = nullptr;
  terminate_function terminate = nullptr;
  report_function report = nullptr;
  std::size_t stack_bytes = default_stack_bytes;
};

/// Installs `machine` for the calling thread and resets that thread's state of the services: the
/// transfer area, the stream's buffer and the stack account. Each thread has a machine of its
/// own, so that several programs may run at once, one a thread.
void install_machine(const dos_machine& machine);

/// Writes out what a terminal's stream has gathered. A provider calls it before anything that
/// may block (reading a directory or a file's metadata, waiting for another thread), so that a
/// tick is on the screen while the disk is read; the services call it before the tone's wait
/// and at the exit.
void flush_before_wait();
