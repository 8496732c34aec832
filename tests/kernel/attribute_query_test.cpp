// The attribute query names an entry as DOS would: case folded, each field cut to its width,
// a trailing dot dropped, wild cards refused. Names already in that form take a shorter way,
// which must come to the same answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

namespace {

// The root and SUB hold the same names, SUB after its dot entries.
std::unique_ptr<memory_drive> flat_drive() {
  const std::vector<memory_entry> names = {{"ONE.EXE", attribute_archive},
                                           {"SUB", attribute_directory},
                                           {"X", attribute_archive | attribute_read_only},
                                           {"ONELONGE.EXE", attribute_archive | attribute_hidden}};
  auto drive = std::make_unique<memory_drive>();
  drive->add_directory("\\", names);
  drive->add_directory("\\SUB", dots() + names);
  return drive;
}

struct query_case {
  const char* path;
  int attributes;
};

// Names the case by its path in test output instead of dumping its bytes. Backslashes, which
// ctest's test discovery takes as escapes, are shown as the other DOS separator.
void PrintTo(const query_case& c, std::ostream* out) {
  for (const char* at = c.path; *at != '\0'; ++at) *out << (*at == '\\' ? '/' : *at);
}

class AttributeQuery : public ::testing::TestWithParam<query_case> {};

TEST_P(AttributeQuery, AnswersAsTheNameExpandsAndFolds) {
  drive_table table;
  table.mount('C', flat_drive());
  EXPECT_EQ(table.get_attributes(GetParam().path), GetParam().attributes) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Names, AttributeQuery,
    ::testing::Values(query_case{"C:\\ONE.EXE", 0x20}, query_case{"C:\\one.exe", 0x20},
                      query_case{"C:\\ONE.EXEC", 0x20},       // extension cut to three
                      query_case{"C:\\ONELONGER.EXE", 0x22},  // name cut to eight
                      query_case{"C:\\ONE.EX?", -1}, query_case{"C:\\*.EXE", -1},
                      query_case{"C:\\SUB", 0x10}, query_case{"C:\\sub", 0x10},
                      query_case{"C:\\SUB.", 0x10},   // a trailing dot names no extension
                      query_case{"C:\\SUB .", 0x10},  // the name field ends at a blank
                      query_case{"C:\\X", 0x21},
                      query_case{"C:\\.", -1},  // the root has no dot entries
                      query_case{"C:\\SUB\\.", 0x10}, query_case{"C:\\SUB\\..", 0x10},
                      query_case{"C:\\SUB\\...", -1}, query_case{"C:\\NONE", -1},
                      query_case{"C:\\SUB\\", -1}));

}  // namespace
