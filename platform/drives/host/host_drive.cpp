#include "platform/drives/host/host_drive.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/drives/host/host_listing.h"

namespace {

// "/", "dir/" and "dir//" as the prefix that "/NAME" components are appended to.
std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

// `root` ("" for the host's root) as an absolute path, for reports: a relative root is taken
// from the working directory, where the drive opens it, with "." components and repeated
// slashes dropped.
std::string absolute_root(const std::string& root) {
  std::string path;
  if (!root.empty() && root[0] != '/') {
    char* working = getcwd(nullptr, 0);
    if (working != nullptr) path = without_trailing_slashes(working);
    std::free(working);
  }
  std::size_t at = 0;
  while (at < root.size()) {
    std::size_t end = root.find('/', at);
    if (end == std::string::npos) end = root.size();
    std::string_view part(root.data() + at, end - at);
    if (!part.empty() && part != ".") {
      path += '/';
      path += part;
    }
    at = end + 1;
  }
  return path;
}

// A working directory path longer than this is not rebuilt: a typed path below it (112 DOS
// characters, at most three bytes each on the host) could take it past PATH_MAX.
constexpr std::size_t longest_rebuilt_path = PATH_MAX / 2;

// ".." of a directory reached from the held working directory: its last component dropped, or,
// from the working directory itself and above it, one ".." more for the host to resolve.
std::string parent_below_held(const std::string& relative) {
  std::size_t cut = relative.rfind('/');
  if (cut == std::string::npos || relative.compare(cut + 1, std::string::npos, "..") == 0)
    return relative + "/..";
  return relative.substr(0, cut);
}

class host_drive : public dos_drive {
 public:
  host_drive(std::string root, std::string current, bool current_known, int held_fd = -1)
      : root_(std::move(root)),
        absolute_root_(absolute_root(root_)),
        current_(std::move(current)),
        current_known_(current_known),
        held_fd_(held_fd) {}
  ~host_drive() override {
    if (held_fd_ >= 0) close(held_fd_);
  }
  host_drive(const host_drive&) = delete;
  host_drive& operator=(const host_drive&) = delete;

  listing_ptr open_root() override { return read_typed(""); }

  listing_ptr open_current() override { return current_known_ ? read_typed(current_) : nullptr; }

  listing_ptr open_child(const dos_listing& parent, std::size_t index) override {
    const auto* directory = dynamic_cast<const host_listing*>(&parent);
    if (directory == nullptr) return nullptr;
    std::string_view host_name = directory->host_name(index);
    if (host_name.empty()) return nullptr;
    return open_below(*directory, host_name);
  }

  listing_ptr open_parent(const dos_listing& listing) override {
    const auto* directory = dynamic_cast<const host_listing*>(&listing);
    return directory != nullptr ? read_parent(*directory) : nullptr;
  }

  listing_ptr open_unlisted(const dos_listing& parent, const char* name) override {
    const auto* directory = dynamic_cast<const host_listing*>(&parent);
    if (directory == nullptr) return nullptr;
    bool is_link = false;
    std::string_view host_name = directory->find_subdirectory(name, is_link);
    if (host_name.empty()) return nullptr;
    // Only a typed name reaches a link: a search never delivers one.
    if (is_link) {
      anchor_ptr anchor =
          open_typed_child(*directory->anchor, directory->below, std::string(host_name));
      return anchor != nullptr ? read_host_directory(
                                     anchor, "", directory->relative + '/' + std::string(host_name))
                               : failed_open(errno);
    }
    return open_below(*directory, host_name);
  }

  std::string stored_path(const dos_listing& listing, std::size_t index) const override {
    const auto* directory = dynamic_cast<const host_listing*>(&listing);
    if (directory == nullptr || index >= directory->entries.size()) return {};
    std::string relative = directory->relative;
    const char* name = directory->entries[index].name;
    if (std::strcmp(name, "..") == 0) {
      std::size_t cut = relative.rfind('/');
      relative.resize(cut == std::string::npos ? 0 : cut);
    } else if (std::strcmp(name, ".") != 0) {
      relative += '/';
      relative += directory->host_name(index);
    }
    std::string path = absolute_root_ + relative;
    return path.empty() ? "/" : path;
  }

  int read_details(const dos_listing& listing, std::size_t index, dos_entry& entry) override {
    const auto* directory = dynamic_cast<const host_listing*>(&listing);
    if (directory == nullptr) return ENOENT;
    return read_host_details(*directory, index, entry);
  }

 private:
  // Other relative paths are "" or begin with "/".
  bool below_held(const std::string& relative) const {
    return held_fd_ >= 0 && !relative.empty() && relative[0] == '.';
  }

  static listing_ptr failed_open(int error) {
    return error == ENOENT || error == ENOTDIR ? nullptr : unreadable_listing(error);
  }

  // Within the anchor's subtree, no link on the way.
  static listing_ptr open_below(const host_listing& directory, std::string_view host_name) {
    std::string child = directory.relative;
    child += '/';
    child += host_name;
    std::string below = directory.below;
    if (!below.empty()) below += '/';
    below += host_name;
    return read_host_directory(directory.anchor, below, child);
  }

  // ".." retraces the path: within the anchor's subtree by name, above it as typed again.
  listing_ptr read_parent(const host_listing& directory) const {
    const std::string& relative = directory.relative;
    std::size_t cut = relative.rfind('/');
    std::string up = cut == std::string::npos ? std::string() : relative.substr(0, cut);
    if (!directory.below.empty()) {
      std::size_t end = directory.below.rfind('/');
      std::string below = end == std::string::npos ? std::string() : directory.below.substr(0, end);
      return read_host_directory(directory.anchor, below, up);
    }
    return read_typed(below_held(relative) ? parent_below_held(relative) : up);
  }

  // A directory the user's path names, resolved through links as the host resolves it.
  listing_ptr read_typed(const std::string& relative) const {
    anchor_ptr anchor;
    if (below_held(relative)) {
      anchor = open_anchor(held_fd_, relative.c_str());
    } else {
      anchor = open_anchor(AT_FDCWD,
                           root_.empty() && relative.empty() ? "/" : (root_ + relative).c_str());
    }
    if (anchor == nullptr) return failed_open(errno);
    return read_host_directory(anchor, "", relative);
  }

  std::string root_;  // without a trailing slash: "" for the host's root
  std::string absolute_root_;
  std::string current_;
  bool current_known_;
  int held_fd_;  // the working directory, when its path is too long to open again, or -1
};

}  // namespace

std::unique_ptr<dos_drive> make_host_drive(const std::string& root) {
  std::string prefix = without_trailing_slashes(root);
  return std::make_unique<host_drive>(prefix, "", true);
}

std::unique_ptr<dos_drive> make_working_drive() {
  char* working = getcwd(nullptr, 0);
  bool too_long = working == nullptr && errno == ENAMETOOLONG;
  bool known = working != nullptr && working[0] == '/';
  std::string current = known ? without_trailing_slashes(working) : std::string();
  std::free(working);
  if (known && current.size() > longest_rebuilt_path) too_long = true;
  if (!too_long) return std::make_unique<host_drive>("", current, known);
  // Its path cannot be opened again, so it is read through a descriptor held from the start.
  int held = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0) return std::make_unique<host_drive>("", "", false);
  return std::make_unique<host_drive>("", ".", true, held);
}
