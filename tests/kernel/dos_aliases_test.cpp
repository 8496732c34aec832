// The alias rule every drive names its entries by, on the names of one directory in the order
// its N counts; and its cost when many names share a stem.
#include "platform/kernel/dos_aliases.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/drives/host/host_aliases.h"

namespace {

struct naming_case {
  const char* rule;
  std::vector<std::string> forms;  // code page 437, in delivery order; "\x01" first: lossy
  std::vector<std::string> expected;
};

std::vector<std::string> numbered(const std::string& prefix, int first, int last) {
  std::vector<std::string> names;
  for (int i = first; i <= last; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const naming_case naming_cases[] = {
    {"N counts in delivery order, not in byte order",
     {"Commander B", "Commander A"},
     {"COMMAN~1", "COMMAN~2"}},
    {"a real 8.3 name later in the directory is skipped",
     {"Program Files", "PROGRA~1", "Program Data"},
     {"PROGRA~2", "PROGRA~1", "PROGRA~3"}},
    {"of names folding to one 8.3 name, the first delivered keeps it",
     {"readme.txt", "README.TXT", "ReadMe.txt"},
     {"README.TXT", "README~1.TXT", "README~2.TXT"}},
    {"letters beyond ASCII by DOS's table: \x81->\x9A, \x82->\x90, \x8B->I, \x94->\x99",
     {"\x81"
      "ber.com",
      "caf\x82", "na\x8bve.txt",
      "\x81nic\x94"
      "de long.txt"},
     {"\x9A"
      "BER.COM",
      "CAF\x90", "NAIVE.TXT",
      "\x9ANIC\x99"
      "D~1.TXT"}},
    {"a name that lost characters is never its own 8.3 name",
     {"\x01__.TXT", "__.TXT"},
     {"__~1.TXT", "__.TXT"}},
    {"blanks, leading dots and all dots but the last go; extension cut to 3",
     {"a b.c.html", ".profile", "name."},
     {"ABC~1.HTM", "PROFIL~1", "NAME~1"}},
    {"stems alike in their first five characters share the numbers from ~10",
     joined(numbered("Commander ", 1, 10), numbered("Commaxder ", 1, 10)),
     joined(joined(numbered("COMMAN~", 1, 9), {"COMMA~10"}),
            joined(numbered("COMMAX~", 1, 9), {"COMMA~11"}))},
};

TEST(DosAliases, NamesADirectoryInDeliveryOrder) {
  for (const naming_case& row : naming_cases) {
    std::vector<dos_naming> names;
    for (const std::string& form : row.forms) {
      dos_naming name;
      name.lossy = form[0] == '\x01';
      name.form = name.lossy ? form.substr(1) : form;
      names.push_back(name);
    }
    assign_dos_names(names);
    std::vector<std::string> given;
    for (const dos_naming& name : names) given.push_back(name.dos);
    EXPECT_EQ(given, row.expected) << row.rule;
  }
}

// The thread's own CPU time, so that other tests running beside this one on a loaded machine
// do not count against the names being measured.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The best of three runs of naming `forms` with the archive and with the host naming.
double naming_seconds(const std::vector<std::string>& forms) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    std::vector<dos_naming> names(forms.size());
    std::vector<host_naming> host(forms.size());
    for (std::size_t i = 0; i < forms.size(); ++i) {
      names[i].form = forms[i];
      host[i].host = forms[i];
    }
    // The host drive hands out aliases in host byte order, none of these being 8.3 names.
    std::sort(host.begin(), host.end(),
              [](const host_naming& a, const host_naming& b) { return a.host < b.host; });
    const double start = thread_seconds();
    assign_dos_names(names);
    give_host_aliases(host, [](const char*) { return false; });
    best = std::min(best, thread_seconds() - start);
    EXPECT_STRNE(names.back().dos, "");
    EXPECT_STRNE(host.back().dos, "");
  }
  return best;
}

std::vector<std::string> made_names(int count, const char* format, int group) {
  std::vector<std::string> forms;
  char name[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, format, i % group, i / group);
    forms.push_back(name);
  }
  return forms;
}

// Loose bounds only (the bench measures the ratios): many names of one stem, or of stems alike
// in their first four characters, against as many names of distinct stems.
TEST(DosAliases, SharedStemsCostNoMoreThanDistinctOnes) {
  const int count = 50000;
  const double distinct = naming_seconds(made_names(count, "%05d%05d long name.txt", count));
  const double one_stem = naming_seconds(made_names(count, "long name %05d%05d.txt", 1));
  const double alike = naming_seconds(made_names(count, "abcd%02d name %05d.txt", 100));
  EXPECT_LE(one_stem, 2 * distinct + 0.01);
  EXPECT_LE(alike, 2 * distinct + 0.01);
}

}  // namespace
