// The report's strings: JSON escapes, and host bytes that are not UTF-8, each bad byte as U+FFFD.
#include "app/host/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonText, StringsAreEscapedAsJsonRequires) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"A:\\GAMES", R"("A:\\GAMES")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"\x1b[31m\n\r\x7f", R"("\u001b[31m\u000a\u000d\u007f")"},
      {std::string("nul\0end", 7), R"("nul\u0000end")"},
      // C1 controls: CSI, OSC, and the first and last of the block; U+00A0 is no control.
      {"\xC2\x9B"
       "2J\xC2\x9D"
       "0;x\xC2\x80\xC2\x9F\xC2\xA0",
       R"("\u009b2J\u009d0;x\u0080\u009f)"
       "\xC2\xA0\""},
      {"\xC3\x9C"
       "bel \xE2\x82\xAC",
       "\"\xC3\x9C"
       "bel \xE2\x82\xAC\""},
  };
  for (const auto& [text, expected] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonText, EachByteOutsideACharacterBecomesTheReplacementCharacter) {
  const std::string bad = "\xEF\xBF\xBD";
  struct replacement {
    std::string bytes;
    std::string text;
    bool valid;
  };
  const std::vector<replacement> cases = {
      {"/home/ann/\xC3\xA4.com", "/home/ann/\xC3\xA4.com", true},
      {"/tmp/\xE9/x", "/tmp/" + bad + "/x", false},
      {"\xE2\x82", bad + bad, false},            // cut short
      {"\xC0\xAF", bad + bad, false},            // overlong
      {"\xED\xA0\x80", bad + bad + bad, false},  // a surrogate
      {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + bad, false},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last there is
      {"\xF4\x90\x80\x80", bad + bad + bad + bad, false},  // above U+10FFFF
      {"\xF7\xBF\xBF\xBF", bad + bad + bad + bad, false},
      {"\xE0\x80\xAF", bad + bad + bad, false},  // overlong in three bytes
  };
  for (const replacement& c : cases) {
    bool valid = false;
    EXPECT_EQ(utf8_or_replaced(c.bytes, valid), c.text);
    EXPECT_EQ(valid, c.valid);
  }
}

}  // namespace
