// A search tests each entry by its marks; what it delivers must be what matching each name in
// FCB form, the attribute mask and the rule for repeated and damaged names give, entry by entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dta.h"
#include "platform/kernel/dos_names.h"
#include "platform/kernel/drive_table.h"
#include "tests/harness/memory_drive.h"

namespace {

struct raw_entry {
  const char* name;
  std::uint8_t attribute;
};

// A damaged directory in physical order: case, repeats, separators and wild cards in names,
// a volume label, extensions that are no 8.3 extension.
const raw_entry damaged[] = {
    {".", 0x10},         {"..", 0x10},      {"FOO.COM", 0x20}, {"BAR.C", 0x20},  {"X.COMX", 0x20},
    {"HID.COM", 0x22},   {"SYS.COM", 0x24}, {"DIR.COM", 0x10}, {"LABEL", 0x08},  {"A/B.COM", 0x20},
    {"W*.COM", 0x20},    {"NOEXT", 0x20},   {"DUP", 0x10},     {"DUP", 0x10},    {"dup.com", 0x20},
    {"DUP.COM", 0x21},   {"A:B.EXE", 0x20}, {"Q?.COM", 0x20},  {"HIDDIR", 0x12}, {"E.CO", 0x20},
    {"EDIT X.EXE", 0x20}};

std::unique_ptr<memory_drive> damaged_drive() {
  auto drive = std::make_unique<memory_drive>();
  for (const raw_entry& raw : damaged) {
    dos_entry entry{};
    std::strcpy(entry.name, raw.name);
    entry.attribute = raw.attribute;
    drive->add_entry(0, entry, memory_drive::no_directory);
  }
  return drive;
}

bool admitted(std::uint8_t attribute, unsigned mask) {
  return (attribute & attribute_volume) == 0 && (attribute & 0x16 & ~mask) == 0;
}

TEST(DeliveryMarks, SearchesDeliverWhatEachNameMatches) {
  drive_table table;
  table.mount('C', damaged_drive());
  table.set_logged('C');
  // The listing as the kernel holds it, for the rule on repeated and damaged names.
  entry_location root = table.locate("C:\\FOO.COM");
  ASSERT_NE(root.drive, nullptr);
  const dos_listing& listing = *root.listing;
  for (const char* pattern : {"*.COM", "*.*", "*.C?M", "*.", "*.?", "*", "*.EXE", "*.CO"}) {
    for (unsigned mask : {0x00u, 0x02u, 0x06u, 0x10u, 0x16u}) {
      char fcb[11];
      to_fcb(pattern, fcb);
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        const dos_entry& entry = listing.entries[i];
        char name[11];
        to_fcb(entry.name, name);
        if (admitted(entry.attribute, mask) && fcb_match(fcb, name) &&
            is_deliverable(listing, i, (mask & attribute_directory) != 0)) {
          expected.push_back(entry.name);
        }
      }
      std::vector<std::string> delivered;
      std::uint8_t area[dta_size] = {};
      const std::string path = std::string("C:\\") + pattern;
      for (int found = table.find_first(area, path.c_str(), mask); found == 0;
           found = table.find_next(area)) {
        delivered.emplace_back(reinterpret_cast<const char*>(area + dta_name_offset));
      }
      EXPECT_EQ(delivered, expected) << pattern << " mask " << mask;
    }
  }
}

}  // namespace
