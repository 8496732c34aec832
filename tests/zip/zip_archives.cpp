#include "tests/zip/zip_archives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/source_place.h"
#include "tests/fat_tools.h"

namespace {

const char python_prelude[] = R"(
import sys, zipfile
archive = sys.argv[1]

class raw_name(zipfile.ZipInfo):
    __slots__ = ("raw",)

    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits

def member(zf, name, data=b"", system=0, attr=0, when=(1994, 5, 6, 13, 23, 40), raw=None):
    info = zipfile.ZipInfo(name, when) if raw is None else raw_name(name, when)
    info.create_system = system
    info.external_attr = attr
    if raw is not None:
        info.raw = raw
    zf.writestr(info, data)
    return info
)";

void add_lines(dos_drive& drive, const listing_ptr& listing, const std::string& path, bool words,
               std::string& lines) {
  for (const dos_entry& entry : listing->entries) {
    const std::string name = entry.name;
    if (name == "." || name == "..") continue;
    char fields[64];
    std::snprintf(fields, sizeof fields, " %02X %llu", entry.attribute,
                  static_cast<unsigned long long>(entry.size));
    lines += path + "\\" + name + fields;
    if (words) {
      std::snprintf(fields, sizeof fields, " %04X %04X", entry.time, entry.date);
      lines += fields;
    }
    lines += "\n";
    if (entry.attribute & attribute_directory) {
      listing_ptr child = open_component(drive, listing, entry.name);
      EXPECT_NE(child, nullptr) << path << "\\" << name;
      if (child != nullptr) add_lines(drive, child, path + "\\" + name, words, lines);
    }
  }
}

}  // namespace

const char dos_host_script[] = R"(
with zipfile.ZipFile(archive, "w") as zf:
    member(zf, "GAMES/", attr=0x10)
    member(zf, "GAMES/TETRIS.COM", b"ccc", attr=0x20)
    member(zf, "lower.com", b"l", attr=0x02)
    member(zf, "GAMES/TETRIS.EXE", b"dddd", attr=0x04)
    member(zf, "IMP/PONG.COM", b"ppppp", attr=0x20, when=(2001, 12, 31, 0, 5, 0))
    member(zf, "LOWER.EXE", b"L" * 6, attr=0x21)
    member(zf, "DUP.COM", b"d" * 7, attr=0x20)
    member(zf, "\u00e9.COM", b"e" * 8)
    member(zf, "x.EXE", b"e" * 9, raw=b"\x82.EXE")
    member(zf, "\u65e5\u672c.COM", b"j")
    member(zf, "DUP.COM", b"D" * 70, attr=0x01, when=(1980, 1, 1, 0, 0, 0))
    member(zf, "IMP/PONG.EXE", b"P", attr=0x20)
    member(zf, "LONGNAME1.COM")
    member(zf, "LONGDIR12/X.COM")
    member(zf, "../EVIL.COM")
    member(zf, "GAMES/../EVIL.EXE")
    member(zf, "/ABS.COM", b"a", attr=0x20)
    member(zf, "./DOT.COM", b"d", attr=0x20)
    member(zf, "BS\\IN.COM", b"i", attr=0x20)
    member(zf, "FD", b"f", attr=0x20)
    member(zf, "FD/", attr=0x10)
    member(zf, "FD/IN.COM")
    member(zf, "DF/", attr=0x10)
    member(zf, "DF", b"f", attr=0x20)
    member(zf, "C\x01.COM")
    member(zf, "A B.COM")
    member(zf, "DUP.EXE", b"x", attr=0x27)
    member(zf, "LABEL", attr=0x08)
    member(zf, "IMP/", attr=0x12, when=(1999, 9, 9, 9, 9, 8))
)";

std::string python_archive(const temp_dir& place, const std::string& name,
                           const std::string& script) {
  const std::string path = place.path() + "/" + name;
  run_tool(place, {"/usr/bin/python3", "-c", std::string(python_prelude) + script, path});
  return path;
}

void info_zip(const temp_dir& place, const std::string& directory,
              const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"env", "-C", place.path() + "/" + directory, "zip", "-q"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  run_tool(place, command);
}

opened_archive open_archive(const std::string& path) {
  opened_archive opened;
  placed_file file;
  std::string reason;
  EXPECT_TRUE(open_host_file(path, file, reason)) << path << ": " << reason;
  // A device that is no disk has no bytes to read, as the program sees it.
  if (file.source == nullptr) file.source = make_memory_source({});
  opened.result = open_zip_archive(file.source, opened.drive, opened.reason);
  return opened;
}

std::string tree_lines(dos_drive& drive, bool words) {
  std::string lines;
  listing_ptr root = drive.open_root();
  EXPECT_NE(root, nullptr);
  if (root != nullptr) add_lines(drive, root, "", words, lines);
  return lines;
}

run_outcome run_on_archive(const std::string& path, const std::vector<std::string>& arguments,
                           unsigned threads) {
  run_case test;
  test.mount = [path, threads](drive_table& drives) {
    opened_archive opened = open_archive(path);
    ASSERT_EQ(opened.result, open_status::opened) << opened.reason;
    drives.mount('A', std::move(opened.drive));
    drives.set_logged('A');
    if (threads > 0) drives.enable_read_ahead('A', threads);
  };
  test.arguments = arguments;
  run_outcome outcome = run_program(test, false);
  check_outcome(test, outcome);
  return outcome;
}

std::size_t last_signature(const std::string& bytes, const std::string& signature) {
  const std::size_t at = bytes.rfind(signature);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? 0 : at;
}
