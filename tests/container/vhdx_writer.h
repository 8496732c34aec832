// Writing the VHDX files qemu-img cannot make: a differencing disk over a parent, and a log
// entry left unapplied in an image it made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A differencing VHDX (1 MiB blocks, 512-byte sectors) whose disk reads as `child` over a
/// parent reading as `parent`, found by `relative_path`. Blocks equal to the parent's are not
/// present; blocks that differ in every sector are fully present; the others partly present,
/// their bitmap marking only the sectors that differ (the rest hold filler never to be read).
std::string differencing_vhdx(const std::string& parent, const std::string& child,
                              const std::string& relative_path);

/// One write a log entry holds: `page` (4096 bytes, or empty for a page of zeros) at file
/// offset `file_offset`.
struct vhdx_log_write {
  std::uint64_t file_offset;
  std::string page;
};

/// `vhdx` (a clean image) with one log entry holding `writes` placed in its log, and both
/// headers naming the log as in use.
std::string with_log_entry(std::string vhdx, const std::vector<vhdx_log_write>& writes);

/// Where the current header's log lies in `vhdx`: the offset of the first entry.
std::size_t log_offset(const std::string& vhdx);
