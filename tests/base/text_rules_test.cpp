// The rules every layer shares for text quoted from input and for DOS time words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/dos_date.h"
#include "platform/base/printable.h"

namespace {

TEST(Printable, ControlsOfBothBlocksAreShownAsQuestionMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain name.vmdk", "plain name.vmdk"},
      {"\x1B[2Jgone\x07\x7F", "?[2Jgone??"},
      // U+009B (CSI) and U+009D (OSC) as UTF-8: one mark for the pair.
      {"a\xC2\x9B"
       "31mb\xC2\x9D"
       "0;t",
       "a?31mb?0;t"},
      // Lone bytes 0x80-0x9F, which a terminal that is not UTF-8 reads as C1 controls.
      {"\x9B"
       "31m\x80\x9F",
       "?31m??"},
      // Characters that are no controls pass unchanged, the lone bytes above 0x9F too.
      {"\xC2\xA0\xC3\x9C\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC2\xA0\xC3\x9C\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xE9t\xE9", "\xE9t\xE9"},
      // A C1 byte behind a lead byte that does not form a character is still a lone byte.
      {"\xC2\x1B\x9B", "\xC2??"},
      {"\xED\xA0\x9B", "\xED\xA0?"},
      {"\xF4\x90\x80\x9B", "\xF4???"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(printable_text(text), shown) << testing::PrintToString(text);
  }
}

TEST(Printable, OnlyWellFormedUtf8IsUtf8) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA4\xE2\x82\xAC\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xC0\xAF", false},      // overlong
      {"\xE0\x80\xAF", false},
      {"\xF0\x80\x80\xAF", false},
      {"\xE2\x82", false},  // cut short
      {"\x80", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(is_utf8(text), valid) << testing::PrintToString(text);
  }
}

TEST(DosStamp, YearsOutsideTheWordsAreClampedAndFieldsCut) {
  struct stamp_case {
    int year, month, day, hour, minute, second;
    unsigned date, time;
  };
  const std::vector<stamp_case> cases = {
      {1994, 6, 15, 13, 45, 31, (14u << 9) | (6u << 5) | 15u, (13u << 11) | (45u << 5) | 15u},
      {1979, 12, 31, 23, 59, 59, (0u << 9) | (1u << 5) | 1u, 0},
      {2108, 1, 1, 0, 0, 0, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},
      {1980, 1, 1, 0, 0, 0, (1u << 5) | 1u, 0},
      {2107, 12, 31, 23, 59, 59, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},
      // Invalid fields as recorded, never spilling into the next field.
      {2000, 99, 99, 99, 99, 99, (20u << 9) | (15u << 5) | 31u, (31u << 11) | (63u << 5) | 31u},
      {2000, 0, 0, 0, 0, 1, 20u << 9, 0},
  };
  for (const stamp_case& c : cases) {
    const dos_stamp stamp = dos_stamp_of(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(stamp.date, c.date) << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(stamp.time, c.time) << c.hour << ":" << c.minute << ":" << c.second;
  }
}

}  // namespace
