#include "platform/opener/members.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/cp437.h"
#include "platform/dos_types.h"

namespace {

std::vector<std::string> components_of(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

bool is_dot_entry(const dos_entry& entry) {
  return std::strcmp(entry.name, ".") == 0 || std::strcmp(entry.name, "..") == 0;
}

// The entry of `listing` that `name` names: the first whose stored name is `name` itself, else
// the first whose DOS name `name` matches by DOS's upper case; -1 for none.
long find_member(const dos_drive& drive, const dos_listing& listing, const std::string& name) {
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    if (is_dot_entry(listing.entries[i])) continue;
    const std::string stored = drive.stored_path(listing, i);
    const std::size_t slash = stored.rfind('/');
    if (stored.substr(slash == std::string::npos ? 0 : slash + 1) == name) {
      return static_cast<long>(i);
    }
  }
  // Twelve characters of code page 437 take at most 36 bytes of UTF-8; the conversion writes as
  // many bytes as it is given before it can tell the name is too long.
  constexpr std::size_t most_bytes = 36;
  char typed[most_bytes + 1];
  int length = name.size() <= most_bytes ? utf8_to_cp437(name.data(), name.size(), typed) : -1;
  if (length < 0 && name.size() <= 12) {
    std::memcpy(typed, name.data(), name.size());
    length = static_cast<int>(name.size());
  }
  if (length < 0 || length > 12) return -1;
  for (int i = 0; i < length; ++i) {
    typed[i] = static_cast<char>(dos_upper(static_cast<unsigned char>(typed[i])));
  }
  typed[length] = '\0';
  for (std::size_t i = 0; i < listing.entries.size(); ++i) {
    if (!is_dot_entry(listing.entries[i]) && std::strcmp(listing.entries[i].name, typed) == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// A file found inside an archive has no host identity; each gets one no host file has, so
// that a chain of images naming each other is still told from distinct files.
void set_identity(placed_file& file) {
  static std::atomic<std::uint64_t> next{1};
  file.device = UINT64_MAX;
  file.inode = next++;
}

// The folder of an archive or CD that holds a member: the names a member image records (a
// backing file, a cue's data file) are found there and below, never on the host.
class member_place final : public source_place {
 public:
  member_place(std::shared_ptr<dos_drive> drive, listing_ptr folder)
      : drive_(std::move(drive)), folder_(std::move(folder)) {}
  bool open(const std::string& name, placed_file& file, std::string& reason) const override;
  bool holds(const std::string& name) const override {
    listing_ptr folder;
    return find(name, folder) >= 0;
  }

 private:
  /// The file entry `name` (relative, '/' or '\\' between components) reaches from the folder,
  /// and the folder it stands in; -1 when none.
  long find(const std::string& name, listing_ptr& folder) const;

  std::shared_ptr<dos_drive> drive_;
  listing_ptr folder_;
};

long member_place::find(const std::string& name, listing_ptr& folder) const {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return -1;
  std::string path = name;
  for (char& c : path) c = c == '\\' ? '/' : c;
  const std::vector<std::string> parts = components_of(path);
  folder = folder_;
  for (std::size_t k = 0; k < parts.size() && folder != nullptr; ++k) {
    const long at = find_member(*drive_, *folder, parts[k]);
    if (at < 0) return -1;
    const bool directory = (folder->entries[at].attribute & attribute_directory) != 0;
    if (k + 1 == parts.size()) return directory ? -1 : at;
    folder = directory ? drive_->open_child(*folder, static_cast<std::size_t>(at)) : nullptr;
  }
  return -1;
}

bool member_place::open(const std::string& name, placed_file& file, std::string& reason) const {
  listing_ptr folder;
  const long at = find(name, folder);
  if (at < 0) {
    reason = !name.empty() && (name[0] == '/' || name[0] == '\\')
                 ? "names a file outside the archive"
                 : std::strerror(ENOENT);
    return false;
  }
  return open_member_file(drive_, folder, static_cast<std::size_t>(at), file, reason);
}

struct member_walk {
  std::vector<std::string> parts;
  std::size_t next = 0;
  int depth = 0;
};

open_status fail(opened_image& result, std::string reason) {
  result.drive = nullptr;
  result.reason = std::move(reason);
  result.status = open_status::failed;
  return result.status;
}

std::string joined(const member_walk& walk) {
  std::string path;
  for (std::size_t k = 0; k < walk.next && k < walk.parts.size(); ++k) {
    path += (k ? "/" : "") + walk.parts[k];
  }
  return path;
}

// Opens `file` as the archive or CD that holds the next members of `walk`, and goes on through
// them; the last member is opened as whatever kind it holds.
open_status open_through(const placed_file& file, member_walk& walk, int partition,
                         opened_image& result) {
  if (walk.next == walk.parts.size()) {
    const open_status status = open_nested(file, partition, result);
    if (status == open_status::failed && walk.next > 0) {
      result.reason = joined(walk) + ": " + result.reason;
    }
    return status;
  }
  if (++walk.depth > max_member_depth) return fail(result, "members nested too deep");
  opened_image outer;
  outer.layers = result.layers;
  if (open_nested(file, 0, outer) != open_status::opened) {
    return fail(result, (walk.next ? joined(walk) + ": " : "") + outer.reason);
  }
  result.layers = outer.layers;
  const std::shared_ptr<dos_drive> drive = std::move(outer.drive);
  listing_ptr folder = drive->open_root();
  while (folder != nullptr && folder->error == 0) {
    const long at = find_member(*drive, *folder, walk.parts[walk.next++]);
    if (at < 0) return fail(result, joined(walk) + ": no such member");
    const auto index = static_cast<std::size_t>(at);
    if (folder->entries[index].attribute & attribute_directory) {
      if (walk.next == walk.parts.size()) return fail(result, joined(walk) + ": a directory");
      folder = drive->open_child(*folder, index);
      continue;
    }
    placed_file inner;
    std::string reason;
    if (!open_member_file(drive, folder, index, inner, reason)) {
      return fail(result, joined(walk) + ": " + reason);
    }
    return open_through(inner, walk, partition, result);
  }
  return fail(result, joined(walk) + ": cannot be read");
}

}  // namespace

bool open_member_file(const std::shared_ptr<dos_drive>& drive, const listing_ptr& folder,
                      std::size_t index, placed_file& file, std::string& reason) {
  file = {};
  file.source = drive->open_file(*folder, index, reason);
  if (file.source == nullptr) return false;
  file.place = std::make_shared<member_place>(drive, folder);
  // As stored, not as DOS sees it: a sheet finds the image of its own name among its siblings.
  const std::string stored = drive->stored_path(*folder, index);
  file.name = stored.substr(stored.rfind('/') + 1);
  set_identity(file);
  return true;
}

bool split_member_path(const std::string& path, std::string& host, std::string& member,
                       std::string& reason) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    struct stat status;
    if (stat(prefix.c_str(), &status) != 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (S_ISDIR(status.st_mode)) continue;
    if (!S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode)) break;
    host = prefix;
    member = path.substr(at + 1);
    return true;
  }
  reason = std::strerror(ENOTDIR);
  return false;
}

opened_image open_member(const placed_file& outer, const std::string& member, int partition) {
  opened_image result;
  member_walk walk;
  walk.parts = components_of(member);
  for (const std::string& part : walk.parts) {
    if (part == "..") {
      fail(result, "a member path cannot climb with ..");
      return result;
    }
  }
  result.status = open_through(outer, walk, partition, result);
  return result;
}
