// The host program's own ends: what it prints when its output cannot be written, and an error
// line that quotes unprintable bytes.
#include <gtest/gtest.h>

#include "tests/run_program.h"

namespace {

struct entry_case {
  const char* name;
  std::vector<std::string> arguments;
  program_options options;
  std::string err;
  int status;
};

void PrintTo(const entry_case& c, std::ostream* out) {
  *out << c.name;
}

class HostEntry : public ::testing::TestWithParam<entry_case> {};

TEST_P(HostEntry, ReportsOnStandardError) {
  program_result result = run_twinspot(GetParam().arguments, GetParam().options);
  EXPECT_EQ(result.err, GetParam().err);
  EXPECT_EQ(result.status, GetParam().status);
}

program_options to_full() {
  program_options options;
  options.stdout_path = "/dev/full";
  return options;
}

program_options closed() {
  program_options options;
  options.close_stdout = true;
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostEntry,
    ::testing::Values(
        entry_case{"HelpToAFullDevice",
                   {"--help"},
                   to_full(),
                   "twinspot: write error: No space left on device\n",
                   1},
        entry_case{"VersionToAFullDevice",
                   {"--version"},
                   to_full(),
                   "twinspot: write error: No space left on device\n",
                   1},
        entry_case{"VersionToAClosedDescriptor",
                   {"--version"},
                   closed(),
                   "twinspot: write error: Bad file descriptor\n",
                   1},
        entry_case{"ListingToAClosedDescriptor",
                   {"/N"},
                   closed(),
                   "twinspot: write error: Bad file descriptor\n",
                   1},
        entry_case{"ControlBytesInAMountPath",
                   {"--mount", "D=/no/such\n\x1b[31m\x7f\xc3\xa9"},
                   {},
                   "twinspot: cannot mount D: /no/such??[31m?\xc3\xa9: No such file or directory\n",
                   2},
        entry_case{"ControlBytesInAnUnknownOption",
                   {"--\x07oops"},
                   {},
                   "twinspot: unknown option --?oops\ntry 'twinspot --help'\n",
                   2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
