// The text parts of the JSON report: string escapes, host bytes as UTF-8, the pair's fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

/// Appends `utf8` (valid UTF-8) as a JSON string, quotes included: quote and backslash escaped,
/// every control character (U+0000-U+001F, U+007F and U+0080-U+009F) as \u00xx.
void append_json_string(std::string& out, std::string_view utf8);

/// `bytes` as UTF-8: valid characters kept, each byte that is not part of one as U+FFFD.
/// `valid` says whether nothing had to be replaced.
std::string utf8_or_replaced(std::string_view bytes, bool& valid);

/// `bytes` as lower-case hexadecimal digits, two a byte.
std::string hex_bytes(std::string_view bytes);

/// The DOS date and time words as "YYYY-MM-DDTHH:MM:SS", each field as the words hold it,
/// valid date or not.
std::string dos_time_text(std::uint16_t date, std::uint16_t time);

/// The letters of the set attribute bits, in the order R (0x01), H (0x02), S (0x04), A (0x20).
std::string attribute_letters(std::uint8_t attribute);

/// "com", "exe" or "same": which record's (date, time) words are the later.
const char* newer_of(std::uint16_t com_date, std::uint16_t com_time, std::uint16_t exe_date,
                     std::uint16_t exe_time);
