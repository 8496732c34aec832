#include "fuzz/fuzz_volume.h"

#include <cstring>

#include "platform/kernel/dos_names.h"
#include "tests/harness/memory_drive.h"

namespace {

const char* const common_names[] = {
    "FOO.COM", "FOO.EXE",  "BAR.COM",  "BAR.EXE",      "A.COM",        "A.EXE",
    "SUB",     "GAMES",    "X",        "SUB.DIR",      "COM",          "EXE",
    "FOO",     "\x9A.COM", "\x9A.EXE", "LONGNAME.COM", "LONGNAME.EXE", "1.COM",
    "1.EXE",   "Z.CO",     "Q.COMX",   "A.B",
};
constexpr unsigned common_count = sizeof common_names / sizeof common_names[0];

const std::uint8_t common_attributes[] = {0x20, 0x10, 0x20, 0x10, 0x21, 0x12, 0x14,
                                          0x22, 0x24, 0x08, 0x00, 0x16, 0x30};

std::string read_name(fuzz_input& input) {
  unsigned mode = input.below(8);
  if (mode < 5) return common_names[input.below(common_count)];
  if (mode == 5) return input.byte() & 1 ? "." : "..";
  // Raw bytes, upper case as a drive delivers names, but otherwise anything at all.
  std::string name = input.raw_text(12);
  if (name.empty()) name = "N";
  for (char& c : name) c = fold_upper(c);
  return name;
}

std::uint64_t read_size(fuzz_input& input) {
  switch (input.below(4)) {
    case 0:
      return input.byte();
    case 1:
      return input.word();
    case 2:
      return 0xFFFFFFFFull + input.below(3);  // around 4 GiB
    default: {
      std::uint64_t size = 0;
      for (int i = 0; i < 8; ++i) size = (size << 8) | input.byte();
      return size;
    }
  }
}

dos_entry read_entry(fuzz_input& input) {
  dos_entry entry{};
  std::string name = read_name(input);
  std::memcpy(entry.name, name.data(), name.size() < 12 ? name.size() : 12);
  unsigned choice = input.below(sizeof common_attributes + 1);
  entry.attribute = choice < sizeof common_attributes ? common_attributes[choice] : input.byte();
  entry.time = input.word();
  entry.date = input.word();
  entry.size = read_size(input);
  return entry;
}

}  // namespace

std::string fuzz_volume::path_to(int index) const {
  std::string path;
  while (index != 0) {
    const directory& parent = directories[directories[index].parent];
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
      if (parent.children[i] == index) path = "\\" + std::string(parent.entries[i].name) + path;
    }
    index = directories[index].parent;
  }
  return path.empty() ? "\\" : path;
}

std::shared_ptr<const fuzz_volume> read_volume(fuzz_input& input, int max_directories) {
  auto volume = std::make_shared<fuzz_volume>();
  volume->directories.emplace_back();
  // Breadth first: each directory entry of a directory read so far opens the next directory.
  for (std::size_t at = 0; at < volume->directories.size() && !input.empty(); ++at) {
    unsigned shape = input.byte();
    volume->directories[at].readable = (shape & 0xF0) != 0xF0;
    unsigned count = shape & 0x0F;
    if (count == 0x0F) count += input.below(48);
    for (unsigned i = 0; i < count; ++i) {
      dos_entry entry = read_entry(input);
      int child = -1;
      bool named_directory =
          std::strcmp(entry.name, ".") != 0 && std::strcmp(entry.name, "..") != 0;
      if ((entry.attribute & attribute_directory) && named_directory &&
          static_cast<int>(volume->directories.size()) < max_directories) {
        child = static_cast<int>(volume->directories.size());
        volume->directories.emplace_back();
        volume->directories.back().parent = static_cast<int>(at);
      }
      volume->directories[at].entries.push_back(entry);
      volume->directories[at].children.push_back(child);
    }
  }
  volume->current =
      static_cast<int>(input.below(static_cast<unsigned>(volume->directories.size())));
  return volume;
}

// Directories come breadth first, so each parent is made before its children.
std::unique_ptr<dos_drive> make_fuzz_drive(std::shared_ptr<const fuzz_volume> volume) {
  auto drive = std::make_unique<memory_drive>();
  const auto& directories = volume->directories;
  for (std::size_t i = 1; i < directories.size(); ++i) {
    drive->add_node(directories[i].parent, volume->path_to(static_cast<int>(i)));
  }
  for (std::size_t i = 0; i < directories.size(); ++i) {
    const fuzz_volume::directory& directory = directories[i];
    const int node = static_cast<int>(i);
    for (std::size_t e = 0; e < directory.entries.size(); ++e) {
      int child = directory.children[e];
      drive->add_entry(node, directory.entries[e], child < 0 ? memory_drive::no_directory : child);
    }
    if (!directory.readable) drive->set_unreadable(node);
  }
  drive->set_current_node(volume->current);
  return drive;
}

std::string read_path(fuzz_input& input, const fuzz_volume& volume, std::size_t limit) {
  static const char* const parts[] = {"C:",    "D:",    "E:",    "c:",   "\\",  "/",
                                      ".",     "..",    "*",     "?",    "*.*", "*.COM",
                                      "*.EXE", "?.COM", "FOO.*", "\\\\", ":"};
  constexpr unsigned part_count = sizeof parts / sizeof parts[0];
  std::string path;
  unsigned count = input.below(8);
  for (unsigned i = 0; i < count && path.size() < limit; ++i) {
    unsigned kind = input.below(6);
    if (kind == 0) {
      path += parts[input.below(part_count)];
    } else if (kind == 1) {
      int index = static_cast<int>(input.below(static_cast<unsigned>(volume.directories.size())));
      path += volume.path_to(index);
    } else if (kind == 2) {
      const fuzz_volume::directory& directory =
          volume.directories[input.below(static_cast<unsigned>(volume.directories.size()))];
      if (!directory.entries.empty()) {
        path +=
            directory.entries[input.below(static_cast<unsigned>(directory.entries.size()))].name;
      }
    } else if (kind == 3) {
      path += input.raw_text(16);
    } else if (kind == 4) {
      path += common_names[input.below(common_count)];
    } else {
      path += "\\";
    }
  }
  if (path.size() > limit) path.resize(limit);
  return path;
}
