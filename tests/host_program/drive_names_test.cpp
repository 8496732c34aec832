// Names beyond ASCII and beyond 8.3 on every kind of drive, made by the real tools (a host
// tree, mtools, Info-ZIP's zip, Python's zipfile, genisoimage) and listed by the real program:
// the same upper case and the same aliases wherever a name is stored, typed names that reach
// them, and JSON paths that keep the stored name.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <sstream>

#include "tests/fat_tools.h"
#include "tests/host_tree.h"
#include "tests/json_support.h"

namespace {

enum class kind { host, fat, zip_utf8, zip_cp437, info_zip, cd_short, cd_long };

// The tests write names in UTF-8; a drive that stores code page 437 gets them converted:
// zip_cp437, and cd_long, whose host names genisoimage records as they are (-iso-level 4),
// where cd_short translates them (-l). A FAT image is made from the host tree by mcopy.
const char zip_script[] = R"(
import sys, zipfile

class stored(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.raw, self.flag_bits | self.utf8

with zipfile.ZipFile(sys.argv[1], "w") as zf:
    for entry in sys.argv[2:]:
        raw = bytes.fromhex(entry[1:])
        info = stored(raw.decode("latin-1"), (1994, 5, 6, 13, 23, 40))
        info.raw, info.utf8 = raw, 0x800 if entry[0] == "u" else 0
        zf.writestr(info, b"x")
)";

// UTF-8 text in code page 437, by the C library's converter; unchanged where it has no form.
std::string cp437(const std::string& utf8) {
  iconv_t converter = iconv_open("CP437", "UTF-8");
  std::string in = utf8;
  std::string out(in.size(), '\0');
  char* in_at = in.data();
  char* out_at = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t done = iconv(converter, &in_at, &in_left, &out_at, &out_left);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return utf8;
  out.resize(out.size() - out_left);
  return out;
}

std::string hex_of(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The drive holding `names` (files; a "/" in a name makes its folders), as PATH for --mount.
std::string make_drive(const temp_dir& place, kind what, const std::vector<std::string>& names) {
  if (what == kind::zip_utf8 || what == kind::zip_cp437) {
    const std::string archive = place.path() + "/names.zip";
    std::vector<std::string> command = {"/usr/bin/python3", "-c", zip_script, archive};
    for (const std::string& name : names) {
      command.push_back(what == kind::zip_utf8 ? "u" + hex_of(name) : "c" + hex_of(cp437(name)));
    }
    run_tool(place, command);
    return archive;
  }
  for (const std::string& name : names) {
    make_dated_file(place, "t/" + (what == kind::cd_long ? cp437(name) : name), 1, utc(1994, 5, 6));
  }
  const std::string tree = place.path() + "/t";
  switch (what) {
    case kind::host:
      return tree;
    case kind::fat: {
      fat_image image(place, "names.img", 1440, {});
      std::vector<std::string> command = {"mcopy", "-s", "-i", image.path()};
      for (const std::string& name : names) {
        const std::string top = tree + "/" + name.substr(0, name.find('/'));
        if (std::find(command.begin(), command.end(), top) == command.end()) command.push_back(top);
      }
      command.push_back("::/");
      run_tool(place, command);
      return image.path();
    }
    case kind::info_zip:
      run_tool(place, {"env", "-C", tree, "zip", "-qr", "../names.zip", "."});
      return place.path() + "/names.zip";
    default:
      std::vector<std::string> command = {"genisoimage", "-quiet", "-o",
                                          place.path() + "/names.iso"};
      if (what == kind::cd_short) command.push_back("-l");
      if (what == kind::cd_long) command.insert(command.end(), {"-iso-level", "4"});
      command.push_back(tree);
      run_tool(place, command);
      return place.path() + "/names.iso";
  }
}

program_result scan(const std::string& drive, const std::string& path,
                    const std::vector<std::string>& more = {"/S", "/N"}) {
  std::vector<std::string> arguments = {"--no-tone", "--mount", "D=" + drive, path};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return run_twinspot(arguments);
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line != "\r") lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// One collection kept under long Linux names gives one answer on every drive made from it.
TEST(DriveNames, OneCollectionListsTheSamePairsOnEveryDrive) {
  const std::vector<std::string> collection = {"Commander Keen/KEEN4E.COM",
                                               "Commander Keen/keen4e.exe",
                                               "tools/longprogram.com",
                                               "tools/longprogram.exe",
                                               "tools/EDIT.COM",
                                               "tools/edit.exe",
                                               "GAMES/TETRIS.COM",
                                               "GAMES/TETRIS.EXE",
                                               "readme.html"};
  const std::vector<std::string> expected = {
      "D:\\COMMAN~1\\KEEN4E.COM\r", "D:\\COMMAN~1\\KEEN4E.EXE\r", "D:\\GAMES\\TETRIS.COM\r",
      "D:\\GAMES\\TETRIS.EXE\r",    "D:\\TOOLS\\EDIT.COM\r",      "D:\\TOOLS\\EDIT.EXE\r",
      "D:\\TOOLS\\LONGPR~1.COM\r",  "D:\\TOOLS\\LONGPR~1.EXE\r"};
  for (kind what : {kind::host, kind::fat, kind::info_zip, kind::cd_short, kind::cd_long}) {
    temp_dir place;
    program_result result = scan(make_drive(place, what, collection), "D:\\");
    EXPECT_EQ(sorted_lines(after_headings(result.out, "D:\\")), expected) << static_cast<int>(what);
    EXPECT_EQ(result.status, 0) << result.err;
  }
}

struct names_case {
  const char* rule;
  kind what;
  std::vector<std::string> names;  // in UTF-8; in code page 437 on the drive where it stores that
  std::string listed;              // the /S /N listing after the headings, in UTF-8
};

const names_case names_cases[] = {
    {"host: é upper-cased to É makes a pair",
     kind::host,
     {"café.com", "CAFÉ.EXE"},
     "D:\\CAFÉ.COM\nD:\\CAFÉ.EXE\n\n"},
    {"host: ï is I; Ï, which code page 437 lacks, makes an alias",
     kind::host,
     {"naïve.com", "naive.exe", "NAÏVE.EXE", "NA_VE~1.COM"},
     "D:\\NAIVE.COM\nD:\\NAIVE.EXE\nD:\\NA_VE~1.COM\nD:\\NA_VE~1.EXE\n\n"},
    {"host: ü and Ü meet as Ü",
     kind::host,
     {"über.com", "ÜBER.EXE"},
     "D:\\ÜBER.COM\nD:\\ÜBER.EXE\n\n"},
    {"ZIP, UTF-8 names: ÜBER.COM and über.exe",
     kind::zip_utf8,
     {"ÜBER.COM", "über.exe"},
     "D:\\ÜBER.COM\nD:\\ÜBER.EXE\n\n"},
    {"ZIP, UTF-8 names: über.com is ÜBER.COM, never üBER.COM",
     kind::zip_utf8,
     {"über.com", "über.exe"},
     "D:\\ÜBER.COM\nD:\\ÜBER.EXE\n\n"},
    {"ZIP, code page 437 names",
     kind::zip_cp437,
     {"über.com", "ÜBER.EXE"},
     "D:\\ÜBER.COM\nD:\\ÜBER.EXE\n\n"},
    {"ZIP: N in archive order, skipping real names that come later",
     kind::zip_utf8,
     {"Program Files.com", "PROGRA~1.COM", "Program Files.exe", "PROGRA~1.EXE"},
     "D:\\PROGRA~2.COM\nD:\\PROGRA~2.EXE\nD:\\PROGRA~1.COM\nD:\\PROGRA~1.EXE\n\n"},
    {"ZIP: a long folder name is one folder whatever its case",
     kind::zip_utf8,
     {"Commander Keen/keen4e.com", "COMMANDER KEEN/KEEN4E.EXE"},
     "\nD:\\COMMAN~1\\KEEN4E.COM\nD:\\COMMAN~1\\KEEN4E.EXE\n\n"},
    {"ZIP: names that lose different characters stay apart",
     kind::zip_utf8,
     {"Жx.com", "Яx.com", "Жx.exe", "Яx.exe"},
     "D:\\_X~1.COM\nD:\\_X~1.EXE\nD:\\_X~2.COM\nD:\\_X~2.EXE\n\n"},
    {"CD, names recorded as they are: code page 437 bytes",
     kind::cd_long,
     {"über.com", "ÜBER.EXE"},
     "D:\\ÜBER.COM\nD:\\ÜBER.EXE\n\n"},
    {"CD with 31-character names: N in record order",
     kind::cd_short,
     {"longprogram.com", "longprogram.exe", "longprogram2.com"},
     "D:\\LONGPR~1.COM\nD:\\LONGPR~1.EXE\n\n"},
};

TEST(DriveNames, NamesBeyondAsciiAndBeyond83ByKind) {
  for (const names_case& row : names_cases) {
    temp_dir place;
    program_result result = scan(make_drive(place, row.what, row.names), "D:\\");
    EXPECT_EQ(after_headings(result.out, "D:\\"), crlf(cp437(row.listed))) << row.rule;
    EXPECT_EQ(result.status, 0) << row.rule << ": " << result.err;
  }
}

// A FAT image whose entry stores a small ü (as some tools write) is found by its capital.
TEST(DriveNames, FatLookupsFoldByTheTable) {
  temp_dir place;
  fat_image image(place, "lower.img", 1440, {});
  image.add_file("/XBER.COM");
  image.add_file("/YBER.EXE");
  std::string bytes = read_bytes(image.path());
  bytes[entry_offset(bytes, "XBER    COM")] = cp437("ü")[0];
  bytes[entry_offset(bytes, "YBER    EXE")] = cp437("Ü")[0];
  write_bytes(image.path(), bytes);
  program_result result = scan(image.path(), "D:\\");
  EXPECT_EQ(after_headings(result.out, "D:\\"), crlf(cp437("D:\\üBER.COM\nD:\\üBER.EXE\n\n")));
}

struct typed_case {
  const char* rule;
  kind what;
  std::string typed;     // the argument, as a user types it
  std::string dir_text;  // as the program holds it, in UTF-8: code page 437 where it converts
  std::string listed;    // the /N listing after the headings, in UTF-8
};

// "ünïcödé dir" has the alias ÜNICÖD~1 on the host; "Über Spiele" in the ZIP ÜBERSP~1; the
// CD's recorded code page 437 name "über lang" ÜBERLA~1.
const typed_case typed_cases[] = {
    {"the alias in capitals", kind::host, "D:\\ÜNICÖD~1", "D:\\ÜNICÖD~1",
     "D:\\ÜNICÖD~1\\P.COM\nD:\\ÜNICÖD~1\\P.EXE\n\n"},
    {"the alias in small letters, ï among them", kind::host, "d:\\ünïcöd~1", "D:\\üNïCöD~1",
     "D:\\üNïCöD~1\\P.COM\nD:\\üNïCöD~1\\P.EXE\n\n"},
    {"the host name itself", kind::host, "D:\\ünïcödé dir", "D:\\üNïCöDé DIR",
     "D:\\üNïCöDé DIR\\P.COM\nD:\\üNïCöDé DIR\\P.EXE\n\n"},
    // Ï has no code page 437 form, so the argument stays UTF-8 and names neither the alias
    // (whose ï is I) nor the host name.
    {"Ï, which code page 437 lacks", kind::host, "D:\\ÜNÏCÖD~1", "D:\\ÜNÏCÖD~1", ""},
    {"an archive's alias", kind::zip_utf8, "D:\\übersp~1", "D:\\üBERSP~1",
     "D:\\üBERSP~1\\P.COM\nD:\\üBERSP~1\\P.EXE\n\n"},
    {"a CD's alias", kind::cd_long, "D:\\ÜBERLA~1", "D:\\ÜBERLA~1",
     "D:\\ÜBERLA~1\\P.COM\nD:\\ÜBERLA~1\\P.EXE\n\n"},
};

TEST(DriveNames, TypedNamesReachAccentedAndAliasedNames) {
  const std::vector<std::string> host_names = {"ünïcödé dir/P.COM", "ünïcödé dir/P.EXE"};
  const std::vector<std::string> zip_names = {"Über Spiele/P.COM", "Über Spiele/P.EXE"};
  const std::vector<std::string> cd_names = {"über lang/P.COM", "über lang/P.EXE"};
  for (const typed_case& row : typed_cases) {
    temp_dir place;
    const auto& names = row.what == kind::host       ? host_names
                        : row.what == kind::zip_utf8 ? zip_names
                                                     : cd_names;
    program_result result = scan(make_drive(place, row.what, names), row.typed, {"/N"});
    const bool found = !row.listed.empty();
    EXPECT_EQ(after_headings(result.out, cp437(row.dir_text)), crlf(cp437(row.listed))) << row.rule;
    EXPECT_EQ(result.status, found ? 0 : 1) << row.rule;
    EXPECT_EQ(result.err, found ? "" : "twinspot: " + row.typed + ": path not found\n") << row.rule;
  }
}

// Stored names come back in `path` as stored, decoded from code page 437, or from UTF-8 by
// the entry's flag; stored UTF-8 that is not valid adds path_hex.
TEST(DriveNames, JsonPathsKeepTheStoredName) {
  struct json_case {
    const char* rule;
    kind what;
    std::vector<std::string> names;
    std::string paths;  // com.path com.path_hex exe.path exe.path_hex, a line a pair
  };
  const json_case cases[] = {
      {"ZIP, code page 437 bytes 0x9B and 0x9C",
       kind::zip_cp437,
       {"¢.COM", "¢.EXE", "£.COM", "£.EXE"},
       "::/¢.COM - ::/¢.EXE -\n::/£.COM - ::/£.EXE -\n"},
      {"ZIP, UTF-8 names as stored, small letters kept",
       kind::zip_utf8,
       {"über.com", "ÜBER.EXE"},
       "::/über.com - ::/ÜBER.EXE -\n"},
      {"ZIP, an aliased folder by its stored name",
       kind::zip_utf8,
       {"Commander Keen/keen4e.com", "Commander Keen/keen4e.exe"},
       "::/Commander Keen/keen4e.com - ::/Commander Keen/keen4e.exe -\n"},
      {"ZIP, flagged UTF-8 that is not valid",
       kind::zip_utf8,
       {"\xFF.COM", "\xFF.EXE"},
       "::/\uFFFD.COM ff2e434f4d ::/\uFFFD.EXE ff2e455845\n"},
      {"CD, code page 437 bytes", kind::cd_long, {"¢.COM", "¢.EXE"}, "::/¢.COM - ::/¢.EXE -\n"},
  };
  for (const json_case& row : cases) {
    temp_dir place;
    const std::string drive = make_drive(place, row.what, row.names);
    shell_result result = run_shell(place.path(),
                                    "twinspot --json --mount \"D=$DRIVE\" 'D:\\' /S | jq -j "
                                    "'[.com.path, .com.path_hex // \"-\", .exe.path, "
                                    ".exe.path_hex // \"-\"] | join(\" \"), \"\\n\"'",
                                    "", {"DRIVE=" + drive});
    EXPECT_EQ(result.out, row.paths) << row.rule << result.err;
  }
}

}  // namespace
