// Damaged containers and features we do not read: opening must fail with the reason a user
// can act on, or the image must open and stop short where it cannot be read, never returning
// a wrong byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/drives/container/container_open.h"
#include "tests/container/image_tools.h"
#include "tests/container/imd_writer.h"
#include "tests/container/vhd_writer.h"

namespace {

// Makes the damaged image in `dir` from the floppy at `floppy`; returns the path to open.
using damage_maker = std::function<std::string(const temp_dir& dir, const std::string& floppy)>;

struct damage_case {
  const char* name;
  damage_maker make;
  const char* reason;  // the failure expected; null when the image opens and reads stop short
};

std::string create(const temp_dir& dir, std::vector<std::string> options, const std::string& name) {
  // In the image's folder, so that qemu-img records the backing names as they are given.
  std::vector<std::string> command = {"env",    "-C", dir.path(), "qemu-img",
                                      "create", "-q", "-f",       "qcow2"};
  command.insert(command.end(), options.begin(), options.end());
  command.push_back(name);
  command.push_back("1M");
  run_tool(dir, command);
  return dir.path() + "/" + name;
}

// `path` changed by `change`, which gets the file's bytes.
std::string changed(const std::string& path, const std::function<void(std::string&)>& change) {
  std::string bytes = read_bytes(path);
  change(bytes);
  write_bytes(path, bytes);
  return path;
}

damage_maker qcow2_with(const std::function<void(std::string&)>& change) {
  return [change](const temp_dir& dir, const std::string& floppy) {
    return changed(convert_image(dir, floppy, {"-O", "qcow2"}, "disk.qcow2"), change);
  };
}

damage_maker vhd_with(const std::function<void(std::string&)>& change) {
  return [change](const temp_dir& dir, const std::string& floppy) {
    return changed(convert_image(dir, floppy, {"-O", "vpc"}, "disk.vhd"), change);
  };
}

damage_maker vdi_with(const std::function<void(std::string&)>& change) {
  return [change](const temp_dir& dir, const std::string& floppy) {
    return changed(convert_image(dir, floppy, {"-O", "vdi"}, "disk.vdi"), change);
  };
}

damage_maker vmdk_with(const std::string& subformat,
                       const std::function<void(std::string&)>& change) {
  return [subformat, change](const temp_dir& dir, const std::string& floppy) {
    return changed(
        convert_image(dir, floppy, {"-O", "vmdk", "-o", "subformat=" + subformat}, "disk.vmdk"),
        change);
  };
}

damage_maker imd_with(const std::function<void(std::vector<imd_track>&)>& change,
                      std::size_t cut_bytes = 0) {
  return [change, cut_bytes](const temp_dir& dir, const std::string& floppy) {
    std::vector<imd_track> tracks = floppy_tracks(read_bytes(floppy));
    change(tracks);
    std::string file = imd_file(tracks);
    write_bytes(dir.path() + "/disk.imd", file.substr(0, file.size() - cut_bytes));
    return dir.path() + "/disk.imd";
  };
}

damage_maker differencing_to(const std::string& locator) {
  return [locator](const temp_dir& dir, const std::string& floppy) {
    const std::string raw = read_bytes(floppy);
    write_bytes(dir.path() + "/child.vhd", differencing_vhd(raw, noise(raw.size(), 1), 65536, "",
                                                            {{"W2ru", utf16(locator, false)}}));
    return dir.path() + "/child.vhd";
  };
}

// Where the first data cluster's L2 entry lies in a qcow2 image.
std::size_t first_l2_entry(const std::string& bytes) {
  return get_be(bytes, get_be(bytes, 40, 8), 8) & 0x00FFFFFFFFFFFE00;
}

// Where the first grain table entry lies in a sparse VMDK image.
std::size_t first_grain_entry(const std::string& bytes) {
  return get_le(bytes, get_le(bytes, 56, 8) * 512, 4) * 512;
}

void cut_to_half(std::string& bytes) {
  bytes.resize(bytes.size() / 2);
}

const damage_case damage_cases[] = {
    {"qcow2_encrypted", qcow2_with([](std::string& b) { put_be(b, 32, 4, 1); }),
     "qcow2 image is encrypted"},
    {"qcow2_unknown_version", qcow2_with([](std::string& b) { put_be(b, 4, 4, 4); }),
     "unsupported qcow2 version 4"},
    {"qcow2_marked_corrupt", qcow2_with([](std::string& b) { put_be(b, 72, 8, 2); }),
     "qcow2 image is marked corrupt"},
    {"qcow2_unknown_feature", qcow2_with([](std::string& b) { put_be(b, 72, 8, 1u << 20); }),
     "qcow2 image uses unsupported features"},
    {"qcow2_external_data_file",
     [](const temp_dir& d, const std::string&) {
       return create(d, {"-o", "data_file=data.raw"}, "disk.qcow2");
     },
     "qcow2 image uses an external data file"},
    {"qcow2_unknown_compression_type", qcow2_with([](std::string& b) {
       put_be(b, 72, 8, get_be(b, 72, 8) | 8);
       b[104] = 2;
     }),
     "qcow2 image uses an unknown compression type"},
    {"qcow2_damaged_zstd_cluster",
     [](const temp_dir& d, const std::string& floppy) {
       return changed(convert_image(d, floppy, {"-O", "qcow2", "-c", "-o", "compression_type=zstd"},
                                    "disk.qcow2"),
                      [](std::string& b) {
                        const std::uint64_t entry = get_be(b, first_l2_entry(b), 8);
                        b[(entry & ((std::uint64_t{1} << 54) - 1)) + 4] ^= 0x55;
                      });
     },
     nullptr},
    {"qcow2_l1_table_past_the_end",
     qcow2_with([](std::string& b) { put_be(b, 40, 8, b.size() - 4); }),
     "qcow2 L1 table points past the end of the file"},
    {"qcow2_cluster_past_the_end",
     qcow2_with([](std::string& b) { put_be(b, first_l2_entry(b), 8, std::uint64_t{1} << 40); }),
     nullptr},
    {"qcow2_cut_short", qcow2_with(cut_to_half), nullptr},
    {"qcow2_missing_backing_file",
     [](const temp_dir& d, const std::string&) {
       return create(d, {"-u", "-b", "base.qcow2", "-F", "qcow2"}, "disk.qcow2");
     },
     "backing file base.qcow2: not found or not a regular file on a disk filesystem"},
    {"qcow2_backing_file_loop",
     [](const temp_dir& d, const std::string&) {
       create(d, {"-u", "-b", "a.qcow2", "-F", "qcow2"}, "b.qcow2");
       return create(d, {"-u", "-b", "b.qcow2", "-F", "qcow2"}, "a.qcow2");
     },
     "backing file b.qcow2: backing file a.qcow2: loop of backing files"},
    {"qcow2_backing_file_a_folder",
     [](const temp_dir& d, const std::string&) {
       std::filesystem::create_directory(d.path() + "/folder");
       return create(d, {"-u", "-b", "folder", "-F", "raw"}, "disk.qcow2");
     },
     "backing file folder: not found or not a regular file on a disk filesystem"},
    {"vhd_footer_checksum", vhd_with([](std::string& b) { b[b.size() - 512 + 70] ^= 1; }),
     "VHD footer checksum does not match"},
    {"vhd_unknown_version", vhd_with([](std::string& b) {
       put_be(b, b.size() - 512 + 12, 4, 0x00020000);
       seal_vhd_footer(b, b.size() - 512);
     }),
     "unsupported VHD version"},
    {"vhd_block_table_past_the_end",
     vhd_with([](std::string& b) { put_be(b, 512 + 16, 8, b.size()); }),
     "VHD block table points past the end of the file"},
    {"vhd_block_past_the_end",
     vhd_with([](std::string& b) { put_be(b, get_be(b, 512 + 16, 8), 4, 0x7FFFFFF0); }), nullptr},
    {"vhd_cut_short", vhd_with([](std::string& b) { b.resize(1 << 20); }), nullptr},
    {"vhd_parent_loop", differencing_to("child.vhd"),
     "parent disk child.vhd: loop of backing files"},
    {"vhd_missing_parent", differencing_to(".\\parent.vhd"),
     "parent disk parent.vhd: not found or not a regular file on a disk filesystem"},
    {"vdi_unknown_version", vdi_with([](std::string& b) { put_le(b, 0x44, 4, 0x00020000); }),
     "unsupported VDI version"},
    {"vdi_block_past_the_end",
     vdi_with([](std::string& b) { put_le(b, get_le(b, 0x154, 4), 4, 0x100000); }),
     "VDI block map points past the end of the file"},
    {"vdi_cut_short", vdi_with(cut_to_half), "VDI block map points past the end of the file"},
    {"vmdk_directory_past_the_end",
     vmdk_with("monolithicSparse", [](std::string& b) { put_le(b, 56, 8, 0x7FFFFFFF); }),
     "VMDK grain directory points past the end of the file"},
    {"vmdk_grain_past_the_end",
     vmdk_with("monolithicSparse",
               [](std::string& b) { put_le(b, first_grain_entry(b), 4, 0x7FFFFFF0); }),
     nullptr},
    {"vmdk_damaged_compressed_grain",
     vmdk_with("streamOptimized",
               [](std::string& b) {
                 put_le(b, get_le(b, first_grain_entry(b), 4) * 512 + 12, 2, 0xFFFF);
               }),
     nullptr},
    {"vmdk_missing_flat_extent",
     [](const temp_dir& d, const std::string& floppy) {
       convert_image(d, floppy, {"-O", "vmdk", "-o", "subformat=monolithicFlat"}, "disk.vmdk");
       std::filesystem::remove(d.path() + "/disk-flat.vmdk");
       return d.path() + "/disk.vmdk";
     },
     "extent disk-flat.vmdk: not found or not a regular file on a disk filesystem"},
    {"vmdk_delta_disk",
     vmdk_with(
         "monolithicFlat",
         [](std::string& b) { b.replace(b.find("parentCID=ffffffff"), 18, "parentCID=1234abcd"); }),
     "VMDK delta disk names no parent"},
    {"vmdk_delta_disk_without_its_parent",
     [](const temp_dir& d, const std::string&) {
       run_tool(
           d, {"env", "-C", d.path(), "qemu-img", "create", "-q", "-f", "vmdk", "base.vmdk", "1M"});
       run_tool(d, {"env", "-C", d.path(), "qemu-img", "create", "-q", "-f", "vmdk", "-b",
                    "base.vmdk", "-F", "vmdk", "delta.vmdk"});
       std::filesystem::remove(d.path() + "/base.vmdk");
       return d.path() + "/delta.vmdk";
     },
     "parent disk base.vmdk: not found or not a regular file on a disk filesystem"},
    {"vmdk_unknown_extent_type",
     vmdk_with("monolithicFlat",
               [](std::string& b) { b.replace(b.find(" FLAT "), 6, " VMFSSPARSE "); }),
     "VMDK extent type VMFSSPARSE is not supported"},
    {"imd_cut_short", imd_with([](std::vector<imd_track>&) {}, 100), "IMD file is cut short"},
    {"imd_sector_size_code_7", imd_with([](std::vector<imd_track>& t) { t[0].size_code = 7; }),
     "IMD sector size code 7 is not valid"},
    {"imd_tracks_of_other_geometry", imd_with([](std::vector<imd_track>& t) {
       t[5].numbers.pop_back();
       t[5].sectors.pop_back();
     }),
     "IMD tracks differ in sector count or size"},
    {"imd_track_twice", imd_with([](std::vector<imd_track>& t) { t[1] = t[0]; }),
     "IMD track listed twice"},
};

class damaged : public testing::TestWithParam<damage_case> {};

TEST_P(damaged, fails_with_its_reason_or_stops_short_with_right_bytes) {
  temp_dir dir;
  const std::string floppy = make_floppy(dir, "floppy.raw");
  const std::string path = GetParam().make(dir, floppy);
  if (GetParam().reason != nullptr) {
    EXPECT_EQ(open_reason(path), GetParam().reason);
    return;
  }
  std::unique_ptr<disk_image> image = open_image(path);
  ASSERT_NE(image, nullptr);
  const std::string bytes = read_until_short(*image);
  EXPECT_LT(bytes.size(), image->size());
  std::string raw = read_bytes(floppy);
  raw.resize(image->size(), '\0');
  EXPECT_TRUE(raw.compare(0, bytes.size(), bytes) == 0) << "a wrong byte before the damage";
}

INSTANTIATE_TEST_SUITE_P(containers, damaged, testing::ValuesIn(damage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(damaged_imd, an_unknown_record_type_is_refused) {
  temp_dir dir;
  std::string file = imd_file({{0, 0, 2, {1}, {noise(512, 1)}}});
  // The header, then mode, cylinder, head, count, size code and one sector number.
  file[file.find('\x1A') + 1 + 6] = 9;
  write_bytes(dir.path() + "/disk.imd", file);
  EXPECT_EQ(open_reason(dir.path() + "/disk.imd"), "IMD sector record type 9 is not valid");
}

}  // namespace
