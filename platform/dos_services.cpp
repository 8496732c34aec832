#include "platform/dos_services.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos_machine.h"
#include "platform/dta.h"

namespace {

// Every piece of the machine's state is the calling thread's own: a collection runs one program
// on each of its workers at once, each on a machine of its own.
// Each is initialised as a constant: a thread-local whose initial value is not one is checked
// for its initialisation at every use, several times an entry here.
constinit thread_local dos_machine machine;

// The area current when the program starts, like the one in its program segment prefix. Its
// address is no constant, so install_machine makes it current.
constinit thread_local std::uint8_t default_area[dta_size] = {};
constinit thread_local dta_address current_area = nullptr;

// Standard output. A file, a pipe or the null device gets a 512-byte buffer, written when
// full. A terminal gets a larger one that is written once its oldest byte has waited 1 ms, when
// full, and before every wait: a tick then costs no write of its own, and is still on the
// screen while the disk is read.
constexpr std::size_t block_bytes = 512;
constexpr std::size_t terminal_buffer_bytes = 8192;
constexpr std::chrono::microseconds gather_limit(1000);
// The clock is read at every few calls only: between two calls the program does little, and a
// clock read would cost as much as the call.
constexpr unsigned calls_per_clock_check = 8;
constinit thread_local char stream_buffer[terminal_buffer_bytes];
constinit thread_local std::size_t stream_used = 0;
constinit thread_local std::size_t stream_limit = block_bytes;
constinit thread_local bool stream_to_terminal = false;
constinit thread_local std::chrono::steady_clock::time_point gathered_since;
constinit thread_local unsigned calls_unchecked = 0;

[[noreturn]] void end_run(int status) {
  machine.terminate(status);
  std::abort();  // a terminate function that returns is a broken provider
}

void write_or_fail(const char* bytes, std::size_t size) {
  if (size == 0) return;
  int error = machine.output->write(bytes, size);
  if (error == 0) return;
  // A truncated listing must never pass for a complete one.
  char line[160];
  std::snprintf(line, sizeof line, "twinspot: write error: %s", std::strerror(error));
  stream_used = 0;
  machine.report(line);
  end_run(1);
}

void flush_stream() {
  std::size_t used = stream_used;
  stream_used = 0;
  write_or_fail(stream_buffer, used);
}

void put_byte(char c) {
  if (stream_used == stream_limit) flush_stream();
  if (stream_used == 0 && stream_to_terminal) {
    gathered_since = std::chrono::steady_clock::now();
    calls_unchecked = 0;
  }
  stream_buffer[stream_used++] = c;
}

void check_gathered_clock() {
  if (stream_used == 0 || ++calls_unchecked < calls_per_clock_check) return;
  calls_unchecked = 0;
  if (std::chrono::steady_clock::now() - gathered_since >= gather_limit) flush_stream();
}

// A terminal's gathered bytes go out once the oldest has waited its time. Every search call and
// attribute query passes here; anywhere but a terminal that is one test.
inline void check_gathered() {
  if (stream_to_terminal) check_gathered_clock();
}

// Bytes as put_byte would take them one by one, copied a block at a time.
void put_run(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (stream_used == stream_limit) flush_stream();
    if (stream_used == 0 && stream_to_terminal) {
      gathered_since = std::chrono::steady_clock::now();
      calls_unchecked = 0;
    }
    const std::size_t room = std::min(size, stream_limit - stream_used);
    std::memcpy(stream_buffer + stream_used, bytes, room);
    stream_used += room;
    bytes += room;
    size -= room;
  }
}

// Line feeds go out as CR LF; the clock check is left to the caller.
void put_lines(const char* bytes, std::size_t size) {
  while (size > 0) {
    const auto* line_feed = static_cast<const char*>(std::memchr(bytes, '\n', size));
    const std::size_t run =
        line_feed != nullptr ? static_cast<std::size_t>(line_feed - bytes) : size;
    put_run(bytes, run);
    if (line_feed == nullptr) break;
    put_byte('\r');
    put_byte('\n');
    bytes += run + 1;
    size -= run + 1;
  }
}

void put_translated(const char* bytes, std::size_t size) {
  put_lines(bytes, size);
  check_gathered();
}

// Plain text and "%s" alone, as most of the program's lines are ("%s\n" for each path).
bool is_plain_format(const char* format) {
  for (const char* at = std::strchr(format, '%'); at != nullptr; at = std::strchr(at + 2, '%')) {
    if (at[1] != 's') return false;
  }
  return true;
}

// Such a format put straight from its arguments: the bytes vsnprintf would make of it.
void put_plain_format(const char* format, std::va_list arguments) {
  const char* at = format;
  for (const char* conversion = std::strchr(at, '%'); conversion != nullptr;
       conversion = std::strchr(at, '%')) {
    put_lines(at, static_cast<std::size_t>(conversion - at));
    const char* text = va_arg(arguments, const char*);
    if (text == nullptr) text = "(null)";  // as the C library prints it
    put_lines(text, std::strlen(text));
    at = conversion + 2;
  }
  put_lines(at, std::strlen(at));
  check_gathered();
}

}  // namespace

void install_machine(const dos_machine& installed) {
  machine = installed;
  current_area = default_area;
  std::memset(default_area, 0, sizeof default_area);
  stream_used = 0;
  stream_to_terminal = machine.output->is_terminal();
  stream_limit = stream_to_terminal ? terminal_buffer_bytes : block_bytes;
  stack_account::account = {0, machine.stack_bytes};
}

void flush_before_wait() {
  if (stream_to_terminal) flush_stream();
}

int find_first(find_record& record, const char* pattern, unsigned attributes) {
  check_gathered();
  int result = machine.files->find_first(current_area, pattern, attributes);
  dta_load(current_area, record);
  return result;
}

int find_next(find_record& record) {
  check_gathered();
  int result = machine.files->find_next(current_area);
  dta_load(current_area, record);
  return result;
}

dta_address get_dta() {
  return current_area;
}

void set_dta(dta_address area) {
  current_area = area;
  machine.files->dta_switched(area);
}

int get_attributes(const char* path) {
  check_gathered();
  return machine.files->get_attributes(path);
}

int get_details(const char* path, find_record& record) {
  return machine.files->get_details(path, record);
}

void put_char(char c) {
  put_translated(&c, 1);
}

void put_text(const char* text) {
  put_translated(text, std::strlen(text));
}

void put_format(const char* format, ...) {
  std::va_list arguments;
  if (is_plain_format(format)) {
    va_start(arguments, format);
    put_plain_format(format, arguments);
    va_end(arguments);
    return;
  }
  char local[512];
  va_start(arguments, format);
  int length = std::vsnprintf(local, sizeof local, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) < sizeof local) {
    put_translated(local, static_cast<std::size_t>(length));
    return;
  }
  // Only a heading with a very long argument gets here.
  std::vector<char> wide(static_cast<std::size_t>(length) + 1);
  va_start(arguments, format);
  std::vsnprintf(wide.data(), wide.size(), format, arguments);
  va_end(arguments);
  put_translated(wide.data(), static_cast<std::size_t>(length));
}

int sound_tone(int frequency_hz, int duration_ms) {
  if (frequency_hz < 37 || frequency_hz > 32767) return 395;
  flush_before_wait();
  pc_ports& ports = *machine.ports;
  unsigned divisor = 1193182u / static_cast<unsigned>(frequency_hz);
  ports.out(0x43, 0xB6);  // channel 2, low byte then high byte, square wave
  ports.out(0x42, static_cast<std::uint8_t>(divisor & 0xFF));
  ports.out(0x42, static_cast<std::uint8_t>(divisor >> 8));
  std::uint8_t gate = ports.in(0x61);
  ports.out(0x61, static_cast<std::uint8_t>(gate | 0x03));
  std::uint32_t ticks = duration_ms <= 0 ? 0 : (static_cast<std::uint32_t>(duration_ms) + 54) / 55;
  std::uint32_t start = ports.bios_ticks();
  while (ports.bios_ticks() - start < ticks) ports.wait_for_interrupt();
  ports.out(0x61, static_cast<std::uint8_t>(ports.in(0x61) & ~0x03));
  return 0;
}

namespace stack_account {

constinit thread_local state account{0, default_stack_bytes};

void overflow() {
  // What the stream holds goes out first, so that nothing already produced is lost.
  flush_stream();
  static const char message[] = "*** STACK OVERFLOW ***\r\n";
  write_or_fail(message, sizeof message - 1);
  end_run(255);
}

}  // namespace stack_account

void exit_program(int status) {
  flush_stream();
  end_run(status);
}
