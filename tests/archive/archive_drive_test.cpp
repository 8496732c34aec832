// 7z, tar, ZIP, ARJ, LHA and CAB archives made by the real tools from one DOS tree, listed by the
// program as drive A:, against a FAT floppy that mtools fills with the same tree in the archive's
// own order: the two listings (and reports, but for where each file is) must be the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"

namespace {

// The files handed one by one to the archivers whose listings are not read here (ARJ, LHA,
// CAB), in an order of neither their names nor their making: the archive holds this order.
const char given_files[] =
    "GAMES/OLD/PONG.EXE EDIT.COM UTIL/zap.com GAMES/TETRIS.COM README.TXT UTIL/ED.EXE "
    "GAMES/LONE.COM EDIT.EXE UTIL/ED.COM GAMES/OLD/PONG.COM UTIL/ZAP.EXE GAMES/TETRIS.EXE";

void shell(const temp_dir& place, const std::string& command) {
  run_tool(place, {"sh", "-c",
                   "cd '" + place.path() + "/tree' && FILES='" + given_files + "' && " + command});
}

std::string shell_output(const temp_dir& place, const std::string& command) {
  const std::string out = place.path() + "/.listed";
  shell(place, command + " > '" + out + "'");
  return read_bytes(out);
}

// A DOS tree whose files are made in an order of their own, so that no tool's order is the
// order of their names: pairs in the root and two levels down, a lower-case name, a read-only
// file, a COM without its EXE.
void make_tree(const temp_dir& place) {
  const struct {
    const char* path;
    std::size_t size;
    int day;
  } files[] = {{"UTIL/ED.EXE", 7000, 3},       {"EDIT.EXE", 9216, 20},
               {"GAMES/TETRIS.EXE", 20000, 9}, {"GAMES/OLD/PONG.COM", 512, 1},
               {"EDIT.COM", 1536, 21},         {"GAMES/TETRIS.COM", 1000, 8},
               {"UTIL/ED.COM", 300, 2},        {"GAMES/OLD/PONG.EXE", 2048, 24},
               {"util/zap.com", 10, 5},        {"UTIL/ZAP.EXE", 20, 6},
               {"GAMES/LONE.COM", 64, 7},      {"README.TXT", 5, 4}};
  for (const auto& file : files) {
    std::string path = file.path;
    if (path.rfind("util/", 0) == 0) path = "UTIL/" + path.substr(5);
    make_dated_file(place, "tree/" + path, file.size, utc(1994, 5, file.day, 13, 23, 40));
  }
  chmod((place.path() + "/tree/UTIL/ED.EXE").c_str(), 0444);
}

struct member {
  std::string path;
  bool directory;
};

// The members in the order the archive holds them, as its own tool lists them.
std::vector<member> tool_order(const temp_dir& place, const std::string& archive) {
  std::vector<member> members;
  std::istringstream lines;
  const std::string kind = archive.substr(archive.rfind('.'));
  if (kind == ".arj" || kind == ".lzh" || kind == ".cab") {
    lines.str(given_files);
    for (std::string path; lines >> path;) members.push_back({path, false});
  } else if (kind == ".7z") {
    lines.str(shell_output(place, "7z l -ba -slt '" + archive + "'"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Path = ", 0) == 0) members.push_back({line.substr(7), false});
      if (line.rfind("Attributes = D", 0) == 0) members.back().directory = true;
    }
  } else {
    const bool zip = kind == ".zip";
    lines.str(shell_output(place, (zip ? "unzip -Z1 '" : "tar -tf '") + archive + "'"));
    for (std::string line; std::getline(lines, line);) {
      const bool directory = !line.empty() && line.back() == '/';
      if (directory) line.pop_back();
      if (!line.empty()) members.push_back({line, directory});
    }
  }
  return members;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Extracts `members` from the tree onto an empty floppy in their order, as DOS names: each
// missing directory made on the way, a later file overwriting its namesake in place.
std::string fill_floppy(const temp_dir& place, const std::vector<member>& members,
                        bool keeps_read_only) {
  const std::string image = place.path() + "/floppy.img";
  run_tool(place, {"mkfs.fat", "-C", image, "1440"});
  std::set<std::string> made;
  const auto make_dir = [&](const std::string& path) {
    if (made.insert(path).second) run_tool(place, {"mmd", "-i", image, "::/" + path});
  };
  for (const member& one : members) {
    std::string stored = one.path;
    while (stored.rfind("./", 0) == 0) stored.erase(0, 2);
    if (stored.empty() || stored == ".") continue;
    const std::string dos = upper(stored);
    for (std::size_t at = dos.find('/'); at != std::string::npos; at = dos.find('/', at + 1)) {
      make_dir(dos.substr(0, at));
    }
    if (one.directory) {
      make_dir(dos);
      continue;
    }
    const std::string from = place.path() + "/tree/" + stored;
    run_tool(place, {"mcopy", "-i", image, "-m", "-o", from, "::/" + dos});
    struct stat status;
    if (keeps_read_only && stat(from.c_str(), &status) == 0 && (status.st_mode & 0200) == 0) {
      run_tool(place, {"mattrib", "-i", image, "+r", "::/" + dos});
    }
  }
  return image;
}

program_result listing_of(const std::string& image, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"--no-tone", "--mount", "A=" + image};
  command.insert(command.end(), arguments.begin(), arguments.end());
  program_options options;
  options.environment = {"TZ=UTC"};
  return run_twinspot(command, options);
}

// A report line without where each file lies, which differs between the two drives, and with
// the "./" a tar keeps before its paths as stored dropped.
std::string without_location(std::string report) {
  for (std::size_t at; (at = report.find(R"("image":")")) != std::string::npos;) {
    const std::size_t end = report.find("],", at);
    if (end == std::string::npos) break;
    report.erase(at, end + 2 - at);
  }
  for (std::size_t at; (at = report.find("::/./")) != std::string::npos;) report.erase(at + 3, 2);
  return report;
}

TEST(ArchiveDrive, ListsAsTheFloppyFilledInTheArchivesOrder) {
  const struct {
    const char* name;
    const char* command;
  } cases[] = {
      {"t.7z", "7z a -bd ../t.7z . >/dev/null"},
      {"t.7z", "7z a -bd -ms=off -mhc=off ../t.7z GAMES UTIL EDIT.COM EDIT.EXE >/dev/null"},
      {"t.7z", "7z a -bd -m0=BCJ -m1=LZMA ../t.7z . >/dev/null"},
      {"t.7z", "7z a -bd -m0=Copy ../t.7z . >/dev/null"},
      {"t.tar", "tar -cf ../t.tar ."},
      {"t.tar", "tar --format=pax -cf ../t.tar GAMES UTIL EDIT.COM EDIT.EXE"},
      {"t.tar", "tar --format=ustar -cf ../t.tar ./UTIL GAMES EDIT.EXE EDIT.COM"},
      {"t.tar.gz", "tar -czf ../t.tar.gz ."},
      {"t.tar.bz2", "tar -cjf ../t.tar.bz2 ."},
      {"t.tar.xz", "tar -cJf ../t.tar.xz ."},
      {"t.tar.zst", "tar --zstd -cf ../t.tar.zst ."},
      // A hard link is a copy on a disk of no links; a sparse file its whole size.
      {"t.tar",
       "ln GAMES/TETRIS.EXE GAMES/TWIN.EXE && cp GAMES/TETRIS.COM GAMES/TWIN.COM && "
       "truncate -s 300000 EDIT.EXE && touch -d '1994-05-20 13:23:40 UTC' EDIT.EXE && "
       "tar -S -cf ../t.tar ."},
      {"t.tar",
       "ln GAMES/TETRIS.EXE GAMES/TWIN.EXE && cp GAMES/TETRIS.COM GAMES/TWIN.COM && "
       "truncate -s 300000 EDIT.EXE && touch -d '1994-05-20 13:23:40 UTC' EDIT.EXE && "
       "tar --format=pax -S -cf ../t.tar ."},
      {"t.zip", "zip -qr ../t.zip ."},
      {"t.zip", "zip -qr ../t.zip UTIL GAMES EDIT.EXE EDIT.COM README.TXT"},
      {"t.zip", "zip -q -D ../t.zip $FILES"},
      {"t.zip", "zip -q -0 -D ../t.zip $FILES"},
      {"t.arj", "arj a ../t.arj $FILES >/dev/null"},
      {"t.lzh", "lha aq ../t.lzh $FILES"},
      {"t.cab", "gcab -c ../t.cab $FILES"},
      // A later member of a name takes the earlier one's place, with its own size and date.
      {"t.tar",
       "tar -cf ../t.tar . && head -c 4444 /dev/zero > GAMES/TETRIS.COM && "
       "touch -d '1999-12-31 23:59:58 UTC' GAMES/TETRIS.COM && "
       "tar -rf ../t.tar GAMES/TETRIS.COM"},
  };
  for (const auto& one : cases) {
    temp_dir place;
    make_tree(place);
    shell(place, one.command);
    const std::string archive = place.path() + "/" + one.name;
    // lha's level 0 headers and gcab's entries keep no read-only mark from a Unix file.
    const bool keeps_read_only =
        archive.find(".lzh") == std::string::npos && archive.find(".cab") == std::string::npos;
    const std::string floppy = fill_floppy(place, tool_order(place, archive), keeps_read_only);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"A:\\", "/S"}, {"A:\\", "/S", "/N"}, {"A:\\UTIL"}}) {
      const program_result expected = listing_of(floppy, arguments);
      const program_result got = listing_of(archive, arguments);
      EXPECT_EQ(got.status, 0) << one.command << "\n" << got.err;
      EXPECT_EQ(got.out, expected.out) << one.command << " " << arguments.back();
    }
    std::vector<std::string> json = {"--json", "A:\\", "/S"};
    const program_result expected = listing_of(floppy, json);
    const program_result got = listing_of(archive, json);
    EXPECT_NE(expected.out, "");
    // mtools stores zap.com as ZAP.COM; the archive keeps the name as it was given.
    EXPECT_EQ(upper(without_location(got.out)), upper(without_location(expected.out)))
        << one.command;
  }
}

}  // namespace
