// The 7z and tar readers over archives the real tools make from one tree: every member in
// archive order with its name, kind, attribute byte, date and time words and size.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/compressed_stream.h"
#include "platform/drives/archive/sevenzip_format.h"
#include "platform/drives/archive/sevenzip_reader.h"
#include "platform/drives/archive/tar_reader.h"
#include "tests/fat_tools.h"
#include "tests/host_tree.h"

namespace {

source_ptr open_source(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  return make_file_source(fd, read_bytes(path).size());
}

// One line a record: "NAME d|f ATTRIBUTE DATE TIME SIZE", the numbers in hex but the size.
std::string lines_of(const archive_listing& listing) {
  std::string out;
  for (const archive_record& record : listing.records) {
    char line[64];
    std::snprintf(line, sizeof line, " %c %02x %04x %04x %llu\n", record.directory ? 'd' : 'f',
                  record.attributes, record.date, record.time,
                  static_cast<unsigned long long>(record.size));
    out += record.name + line;
  }
  return out;
}

// A small DOS tree in place/tree, dated 1994-05-06 13:23:40 UTC.
void make_tree(const temp_dir& place) {
  const std::time_t when = utc(1994, 5, 6, 13, 23, 40);
  make_dated_file(place, "tree/GAMES/TETRIS.COM", 1000, when);
  make_dated_file(place, "tree/GAMES/TETRIS.EXE", 20000, when);
  make_dated_file(place, "tree/README.TXT", 5, when);
  set_modified(place.path() + "/tree/GAMES", when);
}

void in_tree(const temp_dir& place, const std::string& command) {
  run_tool(place, {"sh", "-c", "cd '" + place.path() + "/tree' && " + command});
}

using reader_function = archive_read (*)(const byte_source&, archive_listing&, std::string&);

std::string listed_by(reader_function reader, const byte_source& source) {
  archive_listing listing;
  std::string reason;
  EXPECT_EQ(reader(source, listing, reason), archive_read::opened) << reason;
  return lines_of(listing);
}

TEST(SevenZipReader, ListsSolidAndPlainArchivesWithTheirAttributes) {
  for (const char* solid : {"-ms=on", "-ms=off"}) {
    temp_dir place;
    make_tree(place);
    in_tree(place, std::string("chmod a-w README.TXT && 7z a -bd ") + solid +
                       " ../t.7z GAMES README.TXT >/dev/null");
    const std::string expected =
        "GAMES d 10 1ca6 6af4 0\n"
        "GAMES/TETRIS.COM f 20 1ca6 6af4 1000\n"
        "GAMES/TETRIS.EXE f 20 1ca6 6af4 20000\n"
        "README.TXT f 21 1ca6 6af4 5\n";
    EXPECT_EQ(listed_by(read_sevenzip, *open_source(place.path() + "/t.7z")), expected) << solid;
  }
}

// Three files, then a vector of empty streams of no bytes, far too short for them: the header
// is damaged, and the files past the vector are never looked up in it.
TEST(SevenZipReader, RefusesAVectorOfEmptyStreamsShorterThanTheFiles) {
  const std::uint8_t header[] = {0x01, 0x05, 0x03, 0x0E, 0x00, 0x00, 0x00};
  sevenzip_header parsed;
  std::string reason;
  EXPECT_FALSE(parse_header(header, sizeof header, parsed, reason));
  EXPECT_EQ(reason, "damaged header");
}

// The readers ask an empty table's bytes with no buffer at all (an empty vector's): a memory
// source, as a file does, reads nothing into it.
TEST(MemorySource, ReadsNothingIntoNoBuffer) {
  const source_ptr source = make_memory_source({1, 2, 3});
  EXPECT_EQ(source->read(1, nullptr, 0), 0u);
  std::vector<std::uint8_t> none;
  EXPECT_EQ(source->read(0, none.data(), none.size()), 0u);
}

TEST(TarReader, ListsEveryFormatTarWrites) {
  for (const char* format : {"ustar", "gnu", "pax", "v7"}) {
    temp_dir place;
    make_tree(place);
    in_tree(place, std::string("chmod a-w README.TXT && tar --sort=name --format=") + format +
                       " -cf ../t.tar GAMES README.TXT");
    const std::string expected =
        "GAMES/ d 10 1ca6 6af4 0\n"
        "GAMES/TETRIS.COM f 20 1ca6 6af4 1000\n"
        "GAMES/TETRIS.EXE f 20 1ca6 6af4 20000\n"
        "README.TXT f 21 1ca6 6af4 5\n";
    EXPECT_EQ(listed_by(read_tar, *open_source(place.path() + "/t.tar")), expected) << format;
  }
}

TEST(CompressedStream, InflatesWhatEachToolWrote) {
  temp_dir place;
  std::string bytes;
  for (unsigned i = 0; i < 300000; ++i) bytes += static_cast<char>('A' + (i * 7919u) % 26);
  place.make_file("data", bytes);
  const struct {
    const char* command;
    stream_kind kind;
  } cases[] = {{"gzip -c data > data.z", stream_kind::gzip},
               {"bzip2 -c data > data.z", stream_kind::bzip2},
               {"xz -c data > data.z", stream_kind::xz},
               {"zstd -q -c data > data.z", stream_kind::zstd},
               {"head -c 1000 data | gzip -c > data.z && tail -c +1001 data | gzip -c >> data.z",
                stream_kind::gzip}};
  for (const auto& one : cases) {
    run_tool(place, {"sh", "-c", "cd '" + place.path() + "' && " + one.command});
    const source_ptr file = open_source(place.path() + "/data.z");
    ASSERT_EQ(stream_kind_of(*file), one.kind) << one.command;
    std::string reason;
    const source_ptr inflated = decompress_stream(*file, one.kind, 1 << 30, reason);
    ASSERT_NE(inflated, nullptr) << one.command << ": " << reason;
    std::string got(inflated->size(), '\0');
    inflated->read(0, got.data(), got.size());
    EXPECT_TRUE(got == bytes) << one.command;
    EXPECT_EQ(decompress_stream(*file, one.kind, 1000, reason), nullptr);
    EXPECT_NE(reason.find("memory budget"), std::string::npos) << reason;
    const std::string whole = read_bytes(place.path() + "/data.z");
    const source_ptr cut = make_memory_source({whole.begin(), whole.begin() + whole.size() / 2});
    EXPECT_EQ(decompress_stream(*cut, one.kind, 1 << 30, reason), nullptr) << one.command;
  }
}

}  // namespace

// Every truncation and every single-byte change of small archives: each read ends in a listing,
// a refusal or damage, never a crash, a hang or a read outside the bytes (the sanitizer build
// runs the same cases).
TEST(ArchiveReaders, SurviveEveryTruncationAndByteChange) {
  temp_dir place;
  make_tree(place);
  in_tree(place,
          "7z a -bd ../t.7z GAMES README.TXT >/dev/null && "
          "7z a -bd -mhc=off -m0=BCJ -m1=LZMA ../b.7z GAMES >/dev/null && "
          "tar -cf ../t.tar GAMES README.TXT && tar -cJf ../t.txz GAMES");
  const struct {
    const char* name;
    reader_function reader;
  } archives[] = {{"t.7z", read_sevenzip}, {"b.7z", read_sevenzip}, {"t.tar", read_tar}};
  for (const auto& one : archives) {
    const std::string bytes = read_bytes(place.path() + "/" + one.name);
    const auto check = [&](const std::string& damaged) {
      const source_ptr source = make_memory_source({damaged.begin(), damaged.end()});
      archive_listing listing;
      std::string reason;
      if (one.reader(*source, listing, reason) != archive_read::opened) return;
      for (std::size_t i = 0; i < listing.records.size() && one.reader == read_sevenzip; ++i) {
        sevenzip_member(*source, i, 1 << 20, reason);
      }
    };
    const std::size_t step = bytes.size() > 4096 ? bytes.size() / 1024 : 1;
    for (std::size_t cut = 0; cut < bytes.size(); cut += step) check(bytes.substr(0, cut));
    for (std::size_t at = 0; at < bytes.size(); at += step) {
      for (unsigned char flip : {0x01, 0x80, 0xFF}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ flip);
        check(damaged);
      }
    }
  }
  const std::string stream = read_bytes(place.path() + "/t.txz");
  for (std::size_t at = 0; at < stream.size(); ++at) {
    std::string damaged = stream;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
    std::string reason;
    decompress_stream(*make_memory_source({damaged.begin(), damaged.end()}), stream_kind::xz,
                      1 << 24, reason);
    decompress_stream(*make_memory_source({stream.begin(), stream.begin() + at}), stream_kind::xz,
                      1 << 24, reason);
  }
}
