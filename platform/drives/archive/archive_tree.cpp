#include "platform/drives/archive/archive_tree.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/dos_types.h"
#include "platform/kernel/dos_aliases.h"
#include "platform/kernel/dos_names.h"

namespace {

// No DOS path reaches deeper: 64 levels take at least 128 characters, where DOS stops at 64 and
// the program at 112. Deeper members cost memory but could never be listed.
constexpr std::size_t max_depth = 64;

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The attribute byte the record gives, its directory bit as the member's kind says.
std::uint8_t attribute_of(const archive_record& record) {
  return record.directory ? record.attributes | attribute_directory
                          : record.attributes & ~attribute_directory;
}

// One path component as the extraction names it: its DOS name when it is an 8.3 one, else the
// form its alias is made from once its whole directory is known, and what tells it from its
// directory's other names. A long name is one file whatever the case of its letters, as on a
// disk that keeps long names; one with characters code page 437 lacks is known by its bytes.
bool name_component(const archive_record& record, std::string_view text, dos_naming& name,
                    std::string& key) {
  if (text.find('\0') != std::string_view::npos) return false;
  name.lossy = false;
  name.form = record.utf8 ? cp437_form(text, name.lossy) : std::string(text);
  if (!name.lossy && dos_name_of(name.form, name.dos)) {
    key = name.dos;
    return true;
  }
  name.dos[0] = '\0';
  key = name.lossy ? '\2' + std::string(text) : std::string(1, '\1');
  if (!name.lossy) {
    for (char c : name.form) key += fold_name(c);
  }
  return true;
}

struct component {
  std::size_t begin;
  std::size_t end;
};

// The components of a stored path. Separators are "/" and the "\" some DOS archivers write;
// empty components (a leading separator too) and "." are dropped, as extraction drops them.
// False for a path with a ".." component, which could climb out of where extraction goes: the
// whole entry stays invisible. Components below max_depth + 1 are not kept.
bool split_path(const std::string& path, std::vector<component>& parts) {
  for (std::size_t at = 0; at < path.size();) {
    while (at < path.size() && is_separator(path[at])) ++at;
    const std::size_t begin = at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    const std::string_view part(path.data() + begin, at - begin);
    if (part == "..") return false;
    if (!part.empty() && part != "." && parts.size() <= max_depth) parts.push_back({begin, at});
  }
  return true;
}

class tree_builder {
 public:
  explicit tree_builder(archive_tree& tree) : tree_(tree) {
    tree_.nodes.emplace_back();
    names_.emplace_back();
  }

  void add(std::uint32_t index);
  /// Gives every directory's entries their DOS names, aliases counted in delivery order.
  void name_entries();

 private:
  bool is_directory(std::uint32_t node) const {
    return (tree_.nodes[node].entry.attribute & attribute_directory) != 0;
  }
  std::string key(std::uint32_t directory, const char* name) const {
    return std::string(reinterpret_cast<const char*>(&directory), sizeof directory) + name;
  }
  void name_children(archive_node& directory);
  void set_fields(std::uint32_t node, std::uint32_t index, std::size_t path_bytes,
                  std::uint8_t attribute, std::uint64_t size);

  archive_tree& tree_;
  std::unordered_map<std::string, std::uint32_t> by_name_;  // directory and name key -> node
  std::vector<dos_naming> names_;                           // per node, until named
  // The components of the member added last and the nodes they reached, root first.
  std::vector<std::pair<std::string_view, std::uint32_t>> previous_;
  bool previous_utf8_ = false;
};

void tree_builder::set_fields(std::uint32_t node, std::uint32_t index, std::size_t path_bytes,
                              std::uint8_t attribute, std::uint64_t size) {
  archive_node& target = tree_.nodes[node];
  const archive_record& record = tree_.records[index];
  target.record = index;
  target.path_bytes = path_bytes;
  target.entry.attribute = attribute;
  target.entry.time = record.time;
  target.entry.date = record.date;
  target.entry.size = size;
}

// Extracting a member makes each missing directory on its path (with the member's date and
// time here, for want of another), then the member itself, which overwrites a namesake of its
// kind in its place. A file and a directory of one name cannot both stand: the first one
// stays, and nothing goes below a file. A component no disk could hold stops the member there.
void tree_builder::add(std::uint32_t index) {
  const archive_record& record = tree_.records[index];
  std::vector<component> parts;
  if (!split_path(record.name, parts) || parts.empty()) return;
  const bool directory = record.directory;
  const std::uint8_t attribute = attribute_of(record);
  if (attribute & attribute_volume) return;  // a volume label is no file of the disk
  std::uint32_t parent = 0;
  std::size_t k = 0;
  // The directories a member shares with the one before it, by the same bytes of the same
  // encoding, are the nodes that one reached: they are not named and looked up again.
  if (record.utf8 == previous_utf8_) {
    for (; k + 1 < parts.size() && k < max_depth && k < previous_.size(); ++k) {
      const std::string_view text(record.name.data() + parts[k].begin,
                                  parts[k].end - parts[k].begin);
      if (text != previous_[k].first) break;
      if (!is_directory(previous_[k].second)) return;
      parent = previous_[k].second;
    }
  }
  previous_.resize(k);
  previous_utf8_ = record.utf8;
  for (; k < parts.size() && k < max_depth; ++k) {
    const bool last = k + 1 == parts.size();
    const std::string_view text(record.name.data() + parts[k].begin, parts[k].end - parts[k].begin);
    dos_naming name;
    std::string name_key;
    if (!name_component(record, text, name, name_key)) return;
    auto [at, inserted] = by_name_.emplace(key(parent, name_key.c_str()), 0);
    if (!inserted && is_directory(at->second) != (directory || !last)) return;
    if (inserted) {
      at->second = static_cast<std::uint32_t>(tree_.nodes.size());
      tree_.nodes.emplace_back();
      tree_.nodes.back().parent = parent;
      names_.push_back(std::move(name));
      tree_.nodes[parent].children.push_back(at->second);
    }
    const std::uint32_t node = at->second;
    previous_.emplace_back(text, node);
    if (last) {
      set_fields(node, index, parts[k].end, attribute, directory ? 0 : record.size);
    } else if (inserted) {
      set_fields(node, index, parts[k].end, attribute_directory, 0);
    }
    parent = node;
  }
}

// Real 8.3 names are unique in a directory already (a later namesake took the earlier one's
// place), so only the long names wait for their aliases here. One whose stem has run out of
// aliases stays unseen, with everything below it.
void tree_builder::name_children(archive_node& directory) {
  std::vector<dos_naming> names;
  names.reserve(directory.children.size());
  for (std::uint32_t child : directory.children) names.push_back(std::move(names_[child]));
  assign_dos_names(names);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].dos[0] == '\0') continue;
    const std::uint32_t child = directory.children[i];
    std::memcpy(tree_.nodes[child].entry.name, names[i].dos, sizeof names[i].dos);
    directory.children[kept++] = child;
  }
  directory.children.resize(kept);
}

void tree_builder::name_entries() {
  for (archive_node& node : tree_.nodes) {
    if (!node.children.empty()) name_children(node);
  }
}

}  // namespace

archive_tree build_tree(std::vector<archive_record> records) {
  archive_tree tree;
  tree.records = std::move(records);
  tree_builder builder(tree);
  for (std::size_t i = 0; i < tree.records.size(); ++i) {
    builder.add(static_cast<std::uint32_t>(i));
  }
  builder.name_entries();
  return tree;
}

std::string stored_path(const archive_tree& tree, std::uint32_t node) {
  const archive_node& at = tree.nodes[node];
  if (at.path_bytes == 0) return "";
  return tree.records[at.record].name.substr(0, at.path_bytes);
}

bool stored_in_utf8(const archive_tree& tree, std::uint32_t node) {
  const archive_node& at = tree.nodes[node];
  return at.path_bytes != 0 && tree.records[at.record].utf8;
}
