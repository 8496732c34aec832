#include "tests/cd/cd_tools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/harness/checked_run.h"
#include "platform/drives/cd/cd_directory.h"

namespace {

int bcd(int value) {
  return ((value / 10) << 4) | (value % 10);
}

// One raw sector for logical sector `sector` holding `data` (2048 bytes, or nullptr for zeros).
std::string raw_sector(std::size_t sector, int mode, const char* data) {
  std::string raw(2352, '\0');
  for (int i = 1; i <= 10; ++i) raw[i] = '\xFF';
  const std::size_t address = sector + 150;  // the first sector sits two seconds in
  raw[12] = static_cast<char>(bcd(static_cast<int>(address / (75 * 60))));
  raw[13] = static_cast<char>(bcd(static_cast<int>(address / 75 % 60)));
  raw[14] = static_cast<char>(bcd(static_cast<int>(address % 75)));
  raw[15] = static_cast<char>(mode);
  std::size_t data_offset = 16;
  if (mode == 2) {
    const char subheader[4] = {0, 0, 0x08, 0};  // file, channel, submode: data (form 1)
    raw.replace(16, 4, subheader, 4);
    raw.replace(20, 4, subheader, 4);
    data_offset = 24;
  }
  if (data != nullptr) raw.replace(data_offset, 2048, data, 2048);
  return raw;
}

}  // namespace

std::string make_iso(const temp_dir& place, const std::string& name,
                     const std::vector<tree_item>& items, const std::vector<std::string>& options) {
  const std::string source = place.make_dir("tree-" + name);
  for (const tree_item& item : items) {
    std::string full;
    if (item.path.back() == '/') {
      full = place.make_dir("tree-" + name + "/" + item.path);
    } else {
      full = place.make_file("tree-" + name + "/" + item.path, std::string(item.size, 'x'));
    }
    run_tool(place, {"touch", "-d", item.stamp, full});
  }
  const std::string image = place.path() + "/" + name;
  std::vector<std::string> command = {"genisoimage", "-quiet", "-o", image};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(source);
  run_tool(place, command);
  return image;
}

std::string raw_image(const std::string& iso, int mode, std::size_t pregap_sectors) {
  std::string raw;
  for (std::size_t i = 0; i < pregap_sectors; ++i) raw += std::string(2352, '\0');
  for (std::size_t sector = 0; sector * 2048 < iso.size(); ++sector) {
    raw += raw_sector(sector, mode, iso.data() + sector * 2048);
  }
  return raw;
}

std::size_t record_offset(const std::string& image, const std::string& identifier) {
  for (std::size_t at = 0; at + 33 + identifier.size() <= image.size(); ++at) {
    if (static_cast<unsigned char>(image[at + 32]) == identifier.size() &&
        image.compare(at + 33, identifier.size(), identifier) == 0 &&
        static_cast<unsigned char>(image[at]) >= 33 + identifier.size()) {
      return at;
    }
  }
  ADD_FAILURE() << "no directory record " << identifier;
  return 0;
}

void put_both32(std::string& image, std::size_t offset, std::uint32_t value) {
  put_le(image, offset, 4, value);
  for (int i = 0; i < 4; ++i) image[offset + 4 + i] = static_cast<char>(value >> (24 - 8 * i));
}

open_status open_image(const std::string& path, std::unique_ptr<dos_drive>& drive,
                       std::string& reason) {
  placed_file file;
  EXPECT_TRUE(open_host_file(path, file, reason)) << path << ": " << reason;
  if (file.source == nullptr) return open_status::not_this_kind;
  return open_cd_image(file.source, *file.place, drive, reason);
}

std::vector<std::string> entry_names(const dos_listing& listing) {
  std::vector<std::string> names;
  for (const dos_entry& entry : listing.entries) names.push_back(entry.name);
  return names;
}

std::string damage_of(const dos_listing& listing) {
  const auto* cd = dynamic_cast<const cd_listing*>(&listing);
  return cd != nullptr && cd->damage != nullptr ? cd->damage : "";
}

std::string run_on_cd(const std::string& path, const std::vector<std::string>& arguments) {
  run_case test;
  test.mount = [&path](drive_table& drives) {
    std::unique_ptr<dos_drive> drive;
    std::string reason;
    EXPECT_EQ(open_image(path, drive, reason), open_status::opened) << reason;
    drives.mount('D', std::move(drive));
    drives.set_logged('D');
  };
  test.arguments = arguments;
  run_outcome outcome = run_program(test, false);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.reported, "");
  return outcome.output;
}

std::string listing_on_cd(const std::string& path, const std::vector<std::string>& arguments) {
  return after_headings(run_on_cd(path, arguments), "D:\\");
}
