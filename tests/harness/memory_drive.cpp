#include "tests/harness/memory_drive.h"

#include <cstring>

#include "platform/base/cp437.h"

namespace {

struct memory_listing : dos_listing {
  int node = 0;
};

std::string child_path(const std::string& parent, const char* name) {
  std::string path = parent == "\\" ? parent : parent + "\\";
  for (const char* at = name; *at != '\0'; ++at) {
    path += static_cast<char>(dos_upper(static_cast<unsigned char>(*at)));
  }
  return path;
}

bool is_dot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

dos_entry to_dos(const memory_entry& entry) {
  dos_entry made{};
  std::strncpy(made.name, entry.name.c_str(), sizeof made.name - 1);
  made.attribute = entry.attribute;
  made.date = entry.date;
  made.time = entry.time;
  made.size = entry.size;
  return made;
}

}  // namespace

memory_entry file(const std::string& name, std::uint64_t size, std::uint16_t date,
                  std::uint16_t time) {
  return {name, attribute_archive, date, time, size};
}

memory_entry directory(const std::string& name, std::uint8_t extra_attributes) {
  return {name, static_cast<std::uint8_t>(attribute_directory | extra_attributes),
          dos_date(1994, 5, 6), dos_time(13, 23), 0};
}

std::vector<memory_entry> dots() {
  return {directory("."), directory("..")};
}

std::vector<memory_entry> operator+(std::vector<memory_entry> a,
                                    const std::vector<memory_entry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

memory_drive::memory_drive() {
  nodes_.push_back({"\\", 0, true, {}, {}});
  by_path_["\\"] = 0;
}

int memory_drive::node_at(const std::string& path) {
  auto known = by_path_.find(path);
  if (known != by_path_.end()) return known->second;
  std::size_t cut = path.rfind('\\');
  int parent = node_at(cut == 0 ? std::string("\\") : path.substr(0, cut));
  return add_node(parent, path);
}

void memory_drive::add_directory(const std::string& path,
                                 const std::vector<memory_entry>& entries) {
  int at = node_at(path);
  nodes_[at].entries.clear();
  nodes_[at].children.clear();
  for (const memory_entry& entry : entries) add_entry(at, to_dos(entry));
}

int memory_drive::add_node(int parent, const std::string& path) {
  nodes_.push_back({path, parent, true, {}, {}});
  by_path_.emplace(path, static_cast<int>(nodes_.size() - 1));
  return static_cast<int>(nodes_.size() - 1);
}

void memory_drive::add_entry(int node, const dos_entry& entry, int child) {
  nodes_[node].entries.push_back(entry);
  nodes_[node].children.push_back(child);
}

void memory_drive::set_unreadable(int node) {
  nodes_[node].readable = false;
}

void memory_drive::set_current(const std::string& path) {
  auto known = by_path_.find(path);
  current_ = known != by_path_.end() ? known->second : -1;
}

void memory_drive::set_current_node(int node) {
  current_ = node;
}

std::vector<std::string> memory_drive::opened() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return opened_;
}

listing_ptr memory_drive::open(int index) {
  const node& at = nodes_[index];
  {
    std::lock_guard<std::mutex> hold(mutex_);
    opened_.push_back(at.path);
  }
  if (on_open) {
    open_answer answer = on_open(at.path);
    if (answer.answered) return answer.listing;
  }
  if (!at.readable) return nullptr;
  auto listing = std::make_shared<memory_listing>();
  listing->node = index;
  listing->entries = at.entries;
  return listing;
}

listing_ptr memory_drive::open_root() {
  return open(0);
}

listing_ptr memory_drive::open_current() {
  return current_ >= 0 ? open(current_) : nullptr;
}

listing_ptr memory_drive::open_child(const dos_listing& parent, std::size_t index) {
  const node& at = nodes_[static_cast<const memory_listing&>(parent).node];
  if (index >= at.entries.size() || is_dot(at.entries[index].name)) return nullptr;
  if (at.children[index] >= 0) return open(at.children[index]);
  if (at.children[index] == no_directory) return nullptr;
  auto known = by_path_.find(child_path(at.path, at.entries[index].name));
  return known != by_path_.end() ? open(known->second) : nullptr;
}

listing_ptr memory_drive::open_parent(const dos_listing& listing) {
  return open(nodes_[static_cast<const memory_listing&>(listing).node].parent);
}

listing_ptr memory_drive::open_unlisted(const dos_listing& parent, const char* name) {
  const node& at = nodes_[static_cast<const memory_listing&>(parent).node];
  auto known = by_path_.find(child_path(at.path, name));
  return known != by_path_.end() ? open(known->second) : nullptr;
}
