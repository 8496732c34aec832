#include "platform/drives/host/host_drive.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/drives/host/host_listing.h"

namespace {

// "/", "dir/" and "dir//" as the prefix that "/NAME" components are appended to.
std::string without_trailing_slashes(std::string path) {
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

class host_drive : public dos_drive {
 public:
  host_drive(std::string root, std::string current, bool current_known)
      : root_(std::move(root)), current_(std::move(current)), current_known_(current_known) {}

  listing_ptr open_root() override { return read(""); }

  listing_ptr open_current() override { return current_known_ ? read(current_) : nullptr; }

  listing_ptr open_child(const dos_listing& parent, const char* name) override {
    const auto* directory = dynamic_cast<const host_listing*>(&parent);
    if (directory == nullptr) return nullptr;
    const std::string& relative = directory->relative;
    if (std::strcmp(name, "..") == 0) {
      std::size_t cut = relative.rfind('/');
      return read(cut == std::string::npos ? std::string() : relative.substr(0, cut));
    }
    if (std::strcmp(name, ".") == 0) return read(relative);
    std::string_view host_name = directory->find_subdirectory(name);
    if (host_name.empty()) return nullptr;
    std::string child = relative;
    child += '/';
    child += host_name;
    return read(child);
  }

 private:
  listing_ptr read(const std::string& relative) const {
    if (root_.empty() && relative.empty()) return read_host_directory("/", relative);
    return read_host_directory(root_ + relative, relative);
  }

  std::string root_;  // without a trailing slash: "" for the host's root
  std::string current_;
  bool current_known_;
};

}  // namespace

std::unique_ptr<dos_drive> make_host_drive(const std::string& root) {
  std::string prefix = without_trailing_slashes(root);
  return std::make_unique<host_drive>(prefix, "", true);
}

std::unique_ptr<dos_drive> make_working_drive() {
  char* working = getcwd(nullptr, 0);
  bool known = working != nullptr && working[0] == '/';
  std::string current = known ? without_trailing_slashes(working) : std::string();
  std::free(working);
  return std::make_unique<host_drive>("", current, known);
}
