// Path resolution, search state and pattern matching of the drive table over fuzzed volumes,
// with fuzzed paths, patterns, masks and interleavings of searches in several transfer areas.
//
// Each search is replayed alone on a table of its own, with nothing cached and no other search
// live; whatever the interleaving and the cache did, both must deliver the same records. Every
// delivered record must also match its pattern and mask as DOS matches them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_volume.h"
#include "platform/kernel/dos_names.h"
#include "platform/kernel/drive_table.h"

namespace {

constexpr int area_count = 4;
constexpr unsigned selective_bits = attribute_hidden | attribute_system | attribute_directory;

struct volume_set {
  std::shared_ptr<const fuzz_volume> c;
  std::shared_ptr<const fuzz_volume> d;
};

std::unique_ptr<drive_table> make_table(const volume_set& volumes) {
  auto table = std::make_unique<drive_table>();
  table->mount('C', make_fuzz_drive(volumes.c));
  table->mount('D', make_fuzz_drive(volumes.d));
  table->set_logged('C');
  return table;
}

// The search a transfer area holds, replayed on a table of its own.
struct lone_search {
  std::unique_ptr<drive_table> table;
  std::uint8_t area[dta_size] = {};
  char fcb[11] = {};
  unsigned mask = 0;
  bool live = false;
};

const char* name_part(const std::string& path) {
  const char* name = path.c_str();
  if (path.size() >= 2 && path[1] == ':') name += 2;
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/') name = at + 1;
  }
  return name;
}

void check_same_record(int result, const std::uint8_t* area, int lone_result,
                       const std::uint8_t* lone_area) {
  FUZZ_CHECK(result == lone_result);
  if (result != 0) return;
  // The record part: attribute, time, date, size, name and the size's high half.
  FUZZ_CHECK(std::memcmp(area + 21, lone_area + 21, 47 - 21) == 0);
}

void check_delivery(const std::uint8_t* area, const lone_search& search) {
  find_record record;
  dta_load(area, record);
  unsigned attribute = record.attribute;
  FUZZ_CHECK((attribute & attribute_volume) == 0);
  FUZZ_CHECK((attribute & selective_bits & ~search.mask) == 0);
  char expanded[11];
  to_fcb(record.name, expanded);
  if (fcb_is_wild(search.fcb)) {
    FUZZ_CHECK(fcb_match(search.fcb, expanded));
  } else {
    // Lookups are case-insensitive: the record may hold the name in lower case.
    char exact[13];
    from_fcb(search.fcb, exact);
    std::string folded = record.name;
    for (char& c : folded) c = fold_upper(c);
    FUZZ_CHECK(folded == exact);
  }
}

void check_names(fuzz_input& input) {
  std::string text = input.raw_text(16);
  char fcb[11];
  to_fcb(text.c_str(), fcb);
  for (char c : fcb) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
  if (is_dos_name(text.c_str())) {
    // A valid name survives the trip through FCB form, and every pattern of all wild cards
    // matches it.
    char back[13];
    from_fcb(fcb, back);
    FUZZ_CHECK(text == back);
    FUZZ_CHECK(!fcb_is_wild(fcb));
    FUZZ_CHECK(fcb_match(fcb, fcb));
    char every[11];
    to_fcb("*.*", every);
    FUZZ_CHECK(fcb_match(every, fcb));
    to_fcb("????????.???", every);
    FUZZ_CHECK(fcb_match(every, fcb));
  }
  std::string other = input.raw_text(16);
  char other_fcb[11];
  to_fcb(other.c_str(), other_fcb);
  if (!fcb_is_wild(fcb)) {
    FUZZ_CHECK(fcb_match(fcb, other_fcb) == (std::memcmp(fcb, other_fcb, 11) == 0));
  }
  // Matching a name against a pattern without expanding it all gives what expanding gives.
  FUZZ_CHECK(fcb_match_name(fcb, other.c_str()) == fcb_match(fcb, other_fcb));
  char any_base[11];
  std::memcpy(any_base, "????????", 8);
  std::memcpy(any_base + 8, fcb + 8, 3);
  FUZZ_CHECK(fcb_match_name(any_base, other.c_str()) == fcb_match(any_base, other_fcb));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_input input(data, size);
  volume_set volumes;
  volumes.c = read_volume(input, 64);
  volumes.d = read_volume(input, 8);
  std::unique_ptr<drive_table> table = make_table(volumes);
  std::uint8_t areas[area_count][dta_size] = {};
  lone_search searches[area_count];

  for (int step = 0; step < 64 && !input.empty(); ++step) {
    unsigned operation = input.below(4);
    int k = static_cast<int>(input.below(area_count));
    lone_search& search = searches[k];
    if (operation == 0) {
      std::string pattern = read_path(input, *volumes.c, 140);
      unsigned mask = input.byte();
      int result = table->find_first(areas[k], pattern.c_str(), mask);
      search.table = make_table(volumes);
      int lone = search.table->find_first(search.area, pattern.c_str(), mask);
      to_fcb(name_part(pattern), search.fcb);
      search.mask = mask;
      search.live = true;
      check_same_record(result, areas[k], lone, search.area);
      if (result == 0) check_delivery(areas[k], search);
    } else if (operation == 1) {
      int result = table->find_next(areas[k]);
      if (!search.live) {
        FUZZ_CHECK(result == -1);
        continue;
      }
      int lone = search.table->find_next(search.area);
      check_same_record(result, areas[k], lone, search.area);
      if (result == 0) check_delivery(areas[k], search);
    } else if (operation == 2) {
      std::string path = read_path(input, *volumes.c, 140);
      int result = table->get_attributes(path.c_str());
      FUZZ_CHECK(result == make_table(volumes)->get_attributes(path.c_str()));
      FUZZ_CHECK(result >= -1 && result <= 0xFF);
    } else {
      check_names(input);
    }
  }
  return 0;
}
