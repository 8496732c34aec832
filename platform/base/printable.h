// What may be quoted from input on standard error: one rule for every name and line a message
// repeats, so that no input can move the cursor, retitle the window or start an escape
// sequence on the user's terminal.
#pragma once

#include <string>
#include <string_view>

/// `text` with every C0 control, DEL and C1 control shown as `?`: a byte below 0x20, 0x7F,
/// the UTF-8 form of U+0080-U+009F (one `?` for the pair), and a byte 0x80-0x9F that is not
/// part of a valid UTF-8 character. Everything else passes unchanged.
std::string printable_text(std::string_view text);

/// Whether `text` is entirely valid UTF-8 by the strict rule of decode_utf8.
bool is_utf8(std::string_view text);
