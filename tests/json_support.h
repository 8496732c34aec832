// What the --json tests share: a shell for real pipelines (jq, xargs, mtools) and the checks
// every report must pass whatever it holds.
#pragma once

#include <string>
#include <vector>

#include "tests/run_program.h"

struct shell_result {
  std::string out;
  std::string err;
  int status = -1;
};

/// Runs `script` with bash in `directory`, `input` on its standard input, `environment`
/// ("NAME=VALUE") added and the program under test on PATH as `twinspot`.
shell_result run_shell(const std::string& directory, const std::string& script,
                       const std::string& input = "",
                       const std::vector<std::string>& environment = {});

/// Checks that every line of `report` is one JSON object a real parser (jq) accepts, and that
/// every host path in it (host_hex where given, else host) names a file that exists.
void expect_parsed_and_present(const std::string& report);

/// The bytes `hex` (two lower-case digits a byte) stands for.
std::string from_hex(const std::string& hex);
