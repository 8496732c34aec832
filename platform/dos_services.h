// The DOS and PC services the program runs on: directory searches and transfer areas, the
// attribute query, the standard output stream, the speaker tone, the stack account and the exit.
// The program's own code reaches the machine through these operations and no others.
#pragma once

#include <cstddef>

#include "platform/dos_types.h"

/// Starts a search for `pattern` with the search state in the current transfer area; the first
/// match goes into the area and is copied into `record`. Returns 0 on a match, -1 otherwise.
int find_first(find_record& record, const char* pattern, unsigned attributes);
/// Continues the search whose state lies in the current transfer area. Returns 0 or -1.
int find_next(find_record& record);
/// The current transfer area.
dta_address get_dta();
/// Makes `area` the current transfer area.
void set_dta(dta_address area);
/// The attribute word of the file or directory at `path`, or -1.
int get_attributes(const char* path);
/// Completes `record`, found at `path`, with its size, date and time. A search may deliver a
/// record without them (a host directory reads them only when they are used); the record then
/// holds what a search that read them at once would have delivered. Returns 0, or -1 when they
/// cannot be read (the file is gone), with the failure said by the host.
int get_details(const char* path, find_record& record);

/// Standard output in text mode: each line feed goes out as CR LF.
void put_char(char c);
void put_text(const char* text);
void put_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Sounds the speaker at `frequency_hz` for `duration_ms`. Returns 0, or 395 for a frequency
/// below 37 or above 32767 Hz, when no port is touched.
int sound_tone(int frequency_hz, int duration_ms);

/// Charges a frame of `bytes` to the stack account. When the account cannot hold it, the run
/// stops here with the stack overflow message and status 255.
inline void stack_enter(std::size_t bytes);
/// Gives back a frame charged by stack_enter.
inline void stack_leave(std::size_t bytes);

/// Writes out what standard output still holds and ends the run with `status`.
[[noreturn]] void exit_program(int status);

// The stack account is charged and given back on every frame of the program, several times an
// entry: inline, it costs a compare and an add instead of two calls.
namespace stack_account {
/// The bytes charged now and the budget, the calling thread's (set by install_machine).
struct state {
  std::size_t used_bytes = 0;
  std::size_t budget_bytes = 0;
};
extern constinit thread_local state account;
/// Writes out what standard output holds, then the stack overflow message; ends with 255.
[[noreturn]] void overflow();
}  // namespace stack_account

inline void stack_enter(std::size_t bytes) {
  stack_account::state& account = stack_account::account;
  if (account.used_bytes + bytes > account.budget_bytes) stack_account::overflow();
  account.used_bytes += bytes;
}

inline void stack_leave(std::size_t bytes) {
  stack_account::state& account = stack_account::account;
  account.used_bytes = bytes > account.used_bytes ? 0 : account.used_bytes - bytes;
}
