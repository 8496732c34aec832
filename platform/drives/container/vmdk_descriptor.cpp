// The VMDK text descriptor: "key=value" lines and one line per extent, such as
//   RW 2880 FLAT "disk-flat.vmdk" 0
// (access, size in sectors, type, file beside the descriptor, offset in sectors).
#include "platform/drives/container/vmdk_descriptor.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/printable.h"

namespace {

constexpr std::uint64_t sector_bytes = 512;
constexpr std::uint64_t max_descriptor_bytes = 64 << 10;

struct placed_extent {
  std::uint64_t start = 0, bytes = 0;
  std::shared_ptr<const disk_image> source;  // none for an extent of zeros
};

class extent_image final : public disk_image {
 public:
  extent_image(std::vector<placed_extent> extents, std::uint64_t disk_bytes,
               std::shared_ptr<inflate_cache> cache)
      : extents_(std::move(extents)), disk_bytes_(disk_bytes), cache_(std::move(cache)) {}
  std::uint64_t size() const override { return disk_bytes_; }
  std::size_t read(std::uint64_t offset, void* buffer, std::size_t length) const override;
  void will_need(std::uint64_t offset, std::uint64_t length) const override;
  const char* kind() const override { return "vmdk"; }
  const char* refusal() const override { return cache_->refusal(); }

 private:
  std::vector<placed_extent> extents_;  // in disk order, end to end
  std::uint64_t disk_bytes_;
  std::shared_ptr<inflate_cache> cache_;
};

// The extents' files, each opened once however many lines name it: a descriptor may name one
// sparse file many times, which must not multiply its descriptors, tables or grains.
struct extent_files {
  std::map<std::string, placed_file> by_name;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const disk_image>> sparse;
};

std::size_t extent_image::read(std::uint64_t offset, void* buffer, std::size_t length) const {
  length = clamp_length(offset, length, disk_bytes_);
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  auto extent =
      std::upper_bound(extents_.begin(), extents_.end(), offset,
                       [](std::uint64_t at, const placed_extent& e) { return at < e.start; });
  for (std::size_t done = 0; done < length; ++extent) {
    const placed_extent& part = *(extent - 1);
    const std::uint64_t within = offset + done - part.start;
    const std::size_t piece = std::min<std::uint64_t>(length - done, part.bytes - within);
    const std::size_t got = read_parent(part.source.get(), within, bytes + done, piece);
    if (got < piece) return done + got;
    done += piece;
  }
  return length;
}

void extent_image::will_need(std::uint64_t offset, std::uint64_t length) const {
  length = clamp_length(offset, length, disk_bytes_);
  auto extent =
      std::upper_bound(extents_.begin(), extents_.end(), offset,
                       [](std::uint64_t at, const placed_extent& e) { return at < e.start; });
  for (std::uint64_t done = 0; done < length; ++extent) {
    const placed_extent& part = *(extent - 1);
    const std::uint64_t within = offset + done - part.start;
    const std::uint64_t piece = std::min<std::uint64_t>(length - done, part.bytes - within);
    if (part.source != nullptr) part.source->will_need(within, piece);
    done += piece;
  }
}

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A decimal number at `at` (moved past it); false when there is none or it overflows.
bool number_at(const std::string& line, std::size_t& at, std::uint64_t& value) {
  const std::size_t first = at;
  value = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + (line[at] - '0');
  }
  return at > first;
}

void skip_blanks(const std::string& line, std::size_t& at) {
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
}

bool parse_extent(const std::string& line, vmdk_extent_line& extent) {
  std::size_t at = line.find_first_of(" \t");
  if (at == std::string::npos) return false;
  skip_blanks(line, at);
  if (!number_at(line, at, extent.sectors)) return false;
  skip_blanks(line, at);
  const std::size_t type_end = std::min(line.find_first_of(" \t", at), line.size());
  extent.type = line.substr(at, type_end - at);
  at = type_end;
  skip_blanks(line, at);
  if (extent.type == "ZERO") return true;
  const std::size_t close = line.find('"', at + 1);
  if (at >= line.size() || line[at] != '"' || close == std::string::npos) return false;
  extent.file = line.substr(at + 1, close - at - 1);
  at = close + 1;
  skip_blanks(line, at);
  return at == line.size() || number_at(line, at, extent.offset);
}

// The lines of `text`, each trimmed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(trimmed(text.substr(at, end - at)));
    at = end + 1;
  }
  return lines;
}

// A delta disk's parent as a sparse extent at `start` sees it: its bytes from there on.
std::unique_ptr<disk_image> parent_window(const source_ptr& parent, std::uint64_t start,
                                          std::uint64_t bytes) {
  if (parent == nullptr) return nullptr;
  return make_raw_window(parent, start, bytes, "vmdk");
}

// The file `line` names, opened the first time a line names it.
bool open_file(const container_file& file, const vmdk_extent_line& line, extent_files& files,
               placed_file*& named, std::string& reason) {
  auto known = files.by_name.find(line.file);
  if (known == files.by_name.end()) {
    placed_file opened;
    if (!open_named(file, line.file, opened, reason)) return false;
    known = files.by_name.emplace(line.file, std::move(opened)).first;
  }
  named = &known->second;
  return true;
}

// The sparse extent in `named`, opened once for every line that names its file; a delta disk's
// extents each see another part of the parent, so each is opened on its own.
bool open_sparse_once(const container_file& file, const placed_file& named,
                      std::unique_ptr<disk_image> parent, extent_files& files,
                      std::shared_ptr<const disk_image>& source, std::string& reason) {
  const container_file extent{named.source, named.source->size(), *named.place, file.chain};
  if (parent != nullptr) {
    std::unique_ptr<disk_image> opened;
    if (open_sparse(extent, opened, reason, std::move(parent)) != open_status::opened) return false;
    source = std::move(opened);
    return true;
  }
  // A file with no identity (none known where it lies) is told by its name alone.
  const bool known = named.device != 0 || named.inode != 0;
  auto& held =
      files.sparse[known ? std::make_pair(named.device, named.inode)
                         : std::make_pair(UINT64_MAX, reinterpret_cast<std::uintptr_t>(&named))];
  if (held == nullptr) {
    std::unique_ptr<disk_image> opened;
    if (open_sparse(extent, opened, reason) != open_status::opened) return false;
    held = std::move(opened);
  }
  source = held;
  return true;
}

bool open_extent(const container_file& file, const vmdk_extent_line& line,
                 std::unique_ptr<disk_image> parent, extent_files& files,
                 std::shared_ptr<const disk_image>& source, std::string& reason) {
  if (line.type == "ZERO") return true;
  if (line.type != "FLAT" && line.type != "VMFS" && line.type != "SPARSE") {
    reason = "VMDK extent type " + printable_text(line.type) + " is not supported";
    return false;
  }
  const std::string prefix = "extent " + printable_text(line.file) + ": ";
  placed_file* named = nullptr;
  std::string refusal;
  if (!open_file(file, line, files, named, refusal)) {
    reason = prefix + refusal;
    return false;
  }
  char magic[4] = {};
  if (line.type != "SPARSE") {
    if (line.offset <= UINT64_MAX / sector_bytes) {
      source =
          make_raw_window(named->source, line.offset * sector_bytes, line.sectors * sector_bytes);
      return true;
    }
    refusal = "offset is not valid";
  } else if (!read_exact(named->source, 0, magic, 4) || std::memcmp(magic, "KDMV", 4) != 0) {
    refusal = "not a sparse VMDK extent";
  } else if (open_sparse_once(file, *named, std::move(parent), files, source, refusal)) {
    return true;
  }
  reason = prefix + refusal;
  return false;
}

}  // namespace

bool names_parent(const std::string& text) {
  for (const std::string& line : lines_of(text)) {
    if (line.compare(0, 9, "parentCID") != 0) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string value = trimmed(line.substr(equals + 1));
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    return value != "ffffffff" && value != "FFFFFFFF";
  }
  return false;
}

std::string parent_hint(const std::string& text) {
  if (!names_parent(text)) return "";
  for (const std::string& line : lines_of(text)) {
    if (line.compare(0, 18, "parentFileNameHint") != 0) continue;
    const std::size_t open = line.find('"'), close = line.rfind('"');
    if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
  }
  return "";
}

bool open_vmdk_parent(const container_file& file, const std::string& text,
                      std::unique_ptr<disk_image>& parent, std::string& reason) {
  if (!names_parent(text)) return true;
  const std::string hint = parent_hint(text);
  if (hint.empty()) {
    reason = "VMDK delta disk names no parent";
    return false;
  }
  return open_related(file, "parent disk", hint, parent, reason);
}

std::string parse_descriptor(const std::string& text, std::vector<vmdk_extent_line>& extents) {
  for (const std::string& line : lines_of(text)) {
    if (line.compare(0, 3, "RW ") != 0 && line.compare(0, 7, "RDONLY ") != 0 &&
        line.compare(0, 9, "NOACCESS ") != 0) {
      continue;
    }
    vmdk_extent_line extent;
    if (!parse_extent(line, extent)) return "VMDK descriptor has a damaged extent line";
    extents.push_back(extent);
  }
  if (extents.empty()) return "VMDK descriptor names no extents";
  return "";
}

open_status open_descriptor(const container_file& file, std::unique_ptr<disk_image>& image,
                            std::string& reason) {
  if (file.bytes > max_descriptor_bytes) {
    reason = "VMDK descriptor is too large";
    return open_status::failed;
  }
  std::string text(file.bytes, '\0');
  text.resize(read_at(file.fd, 0, text.data(), text.size()));
  std::vector<vmdk_extent_line> lines;
  reason = parse_descriptor(text, lines);
  if (!reason.empty()) return open_status::failed;
  std::unique_ptr<disk_image> opened_parent;
  if (!open_vmdk_parent(file, text, opened_parent, reason)) return open_status::failed;
  const source_ptr parent = std::move(opened_parent);
  std::vector<placed_extent> extents;
  extent_files files;
  std::uint64_t disk_bytes = 0;
  for (const vmdk_extent_line& line : lines) {
    if (line.sectors > (UINT64_MAX - disk_bytes) / sector_bytes) {
      reason = "VMDK disk size is not valid";
      return open_status::failed;
    }
    placed_extent extent{disk_bytes, line.sectors * sector_bytes, nullptr};
    if (!open_extent(file, line, parent_window(parent, disk_bytes, extent.bytes), files,
                     extent.source, reason)) {
      return open_status::failed;
    }
    disk_bytes += extent.bytes;
    if (extent.bytes > 0) extents.push_back(std::move(extent));
  }
  // The extents hold everything the reads need; the descriptor file has done its work.
  image = std::make_unique<extent_image>(std::move(extents), disk_bytes, file.chain.cache);
  return open_status::opened;
}
