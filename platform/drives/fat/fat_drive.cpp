#include "platform/drives/fat/fat_drive.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/byte_order.h"

namespace {

constexpr std::size_t entry_bytes = 32;
constexpr std::uint8_t long_name_attribute = 0x0F;

struct fat_listing : dos_listing, std::enable_shared_from_this<fat_listing> {
  std::vector<std::uint32_t> clusters;        // the first cluster of each entry
  std::uint32_t first_cluster = 0;            // 0 for the fixed root of FAT12 and FAT16
  std::shared_ptr<const fat_listing> parent;  // nullptr for the root
  std::string path;                           // "" for the root, "/GAMES/OLD" below it
};

// "FOO     COM" -> "FOO.COM"; a first byte 0x05 stands for 0xE5, which marks deleted entries.
void entry_name(const std::uint8_t* entry, char name[13]) {
  int base = 8;
  while (base > 0 && entry[base - 1] == ' ') --base;
  int extension = 3;
  while (extension > 0 && entry[8 + extension - 1] == ' ') --extension;
  int length = 0;
  for (int i = 0; i < base; ++i) name[length++] = static_cast<char>(entry[i]);
  if (base > 0 && entry[0] == 0x05) name[0] = static_cast<char>(0xE5);
  if (extension > 0) {
    name[length++] = '.';
    for (int i = 0; i < extension; ++i) name[length++] = static_cast<char>(entry[8 + i]);
  }
  name[length] = '\0';
}

// A control byte in a name is no DOS name: listed, it would reach the terminal (escape
// sequences, line feeds). The first byte 0x05 stands for 0xE5.
bool has_control_byte(const std::uint8_t* entry) {
  for (int i = entry[0] == 0x05 ? 1 : 0; i < 11; ++i) {
    if (entry[i] < 0x20 || entry[i] == 0x7F) return true;
  }
  return false;
}

// Appends the entries of raw directory bytes in their physical order, up to the end marker.
// Returns true when the end marker was met.
bool add_entries(const std::vector<std::uint8_t>& bytes, bool fat32, fat_listing& listing) {
  listing.entries.reserve(bytes.size() / entry_bytes);
  listing.clusters.reserve(bytes.size() / entry_bytes);
  for (std::size_t at = 0; at + entry_bytes <= bytes.size(); at += entry_bytes) {
    const std::uint8_t* entry = bytes.data() + at;
    if (entry[0] == 0x00) return true;
    const std::uint8_t attribute = entry[11];
    if (entry[0] == 0xE5 || attribute == long_name_attribute) continue;
    if ((attribute & attribute_volume) || has_control_byte(entry)) continue;
    dos_entry found{};
    entry_name(entry, found.name);
    found.attribute = attribute;
    found.time = static_cast<std::uint16_t>(get_le16(entry + 22));
    found.date = static_cast<std::uint16_t>(get_le16(entry + 24));
    found.size = get_le32(entry + 28);
    // The high half of the cluster number is FAT32's; older volumes keep other data there.
    std::uint32_t cluster = get_le16(entry + 26);
    if (fat32) cluster |= get_le16(entry + 20) << 16;
    listing.entries.push_back(found);
    listing.clusters.push_back(cluster);
  }
  return false;
}

class fat_drive : public dos_drive {
 public:
  fat_drive(std::unique_ptr<disk_image> image, const fat_layout& layout)
      : volume_(std::move(image), layout) {}

  listing_ptr open_root() override {
    std::lock_guard<std::mutex> hold(lock_);
    return read_directory(root_key(), nullptr, "");
  }

  listing_ptr open_child(const dos_listing& parent, std::size_t index) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto* directory = dynamic_cast<const fat_listing*>(&parent);
    if (directory == nullptr || index >= parent.entries.size()) return nullptr;
    return open_subdirectory(*directory, static_cast<std::uint32_t>(index));
  }

  listing_ptr open_parent(const dos_listing& listing) override {
    const auto* directory = dynamic_cast<const fat_listing*>(&listing);
    if (directory == nullptr) return nullptr;
    if (directory->parent != nullptr) return directory->parent;
    return directory->shared_from_this();
  }

  // The names as the entries store them, in code page 437.
  std::string stored_path(const dos_listing& listing, std::size_t index) const override {
    const auto* directory = dynamic_cast<const fat_listing*>(&listing);
    if (directory == nullptr || index >= directory->entries.size()) return {};
    const char* name = directory->entries[index].name;
    std::string path = directory->path;
    if (std::strcmp(name, "..") == 0) {
      path = directory->parent != nullptr ? directory->parent->path : "";
    } else if (std::strcmp(name, ".") != 0) {
      path += '/';
      path += name;
    }
    return path.empty() ? "/" : path;
  }
  bool stored_in_utf8(const dos_listing& /*listing*/, std::size_t /*index*/) const override {
    return false;
  }

 private:
  std::uint32_t root_key() const {
    return volume_.layout().fat_bits == 32 ? volume_.layout().root_cluster : 0;
  }

  listing_ptr open_subdirectory(const fat_listing& parent, std::uint32_t index) {
    const std::uint32_t cluster = parent.clusters[index];
    if (!volume_.is_cluster(cluster)) return damaged(parent, "cluster outside the volume");
    if (cluster == root_key()) return damaged(parent, "directory loops");
    // Each directory belongs to the one entry that first led to it. A second entry sharing its
    // clusters (a cross-link, or a loop back up the tree) is refused, so that a damaged volume
    // cannot make a tree of endless or exponentially many paths.
    const std::uint64_t owner = (static_cast<std::uint64_t>(parent.first_cluster) << 32) | index;
    auto [known, inserted] = owners_.emplace(cluster, owner);
    if (!inserted && known->second != owner) return damaged(parent, "directory loops");
    return read_directory(cluster, parent.shared_from_this(),
                          parent.path + "/" + parent.entries[index].name);
  }

  // A subdirectory that cannot be read at all: empty, with the reason.
  static listing_ptr damaged(const fat_listing& parent, const char* why) {
    auto listing = std::make_shared<fat_listing>();
    listing->parent = parent.shared_from_this();
    listing->damage = why;
    return listing;
  }

  // Reads the whole directory once: its clusters in one pass, each neighbour run in one read.
  listing_ptr read_directory(std::uint32_t cluster, std::shared_ptr<const fat_listing> parent,
                             std::string path) {
    const fat_layout& layout = volume_.layout();
    std::vector<std::uint8_t> bytes;
    const char* damage = nullptr;
    std::size_t wanted = 0;
    if (cluster == 0) {
      wanted = layout.root_entries * entry_bytes;
      volume_.read_bytes(layout.root_offset, wanted, bytes);
    } else {
      std::size_t limit = std::max<std::size_t>(1, max_directory_bytes / layout.cluster_bytes);
      std::vector<std::uint32_t> clusters = volume_.chain(cluster, limit, &damage);
      wanted = std::min(clusters.size() * layout.cluster_bytes, max_directory_bytes);
      volume_.read_clusters(clusters, max_directory_bytes, bytes);
    }
    if (bytes.size() < wanted) damage = "read past the end of the image";
    // A container that was made to inflate far more than it is read stops reading: that is the
    // damage, whatever the read that met it.
    if (damage != nullptr && volume_.image_refusal() != nullptr) damage = volume_.image_refusal();
    auto listing = std::make_shared<fat_listing>();
    listing->first_cluster = cluster;
    listing->parent = std::move(parent);
    listing->path = std::move(path);
    // Damage after the end marker is never met by a search.
    if (!add_entries(bytes, layout.fat_bits == 32, *listing)) listing->damage = damage;
    // Long names and deleted entries take slots: a listing holds no more than growing would.
    if (listing->entries.capacity() > 2 * listing->entries.size()) {
      listing->entries.shrink_to_fit();
      listing->clusters.shrink_to_fit();
    }
    hint_subdirectories(*listing);
    return listing;
  }

  // A descent reads the subdirectories next: the system may fetch them while it works. Asked
  // here, as the parent is read, the reads start at once; a thread of its own that passed the
  // hints on started them later than the walk needed them (a cold scan took twice as long).
  void hint_subdirectories(const fat_listing& listing) {
    std::vector<std::uint32_t> clusters;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
      const dos_entry& entry = listing.entries[i];
      if ((entry.attribute & attribute_directory) == 0 || entry.name[0] == '.') continue;
      if (volume_.is_cluster(listing.clusters[i])) clusters.push_back(listing.clusters[i]);
    }
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    volume_.will_need_clusters(clusters);
  }

  // One image, one FAT cache: reads ahead on other threads take their turn.
  std::mutex lock_;
  fat_volume volume_;
  std::unordered_map<std::uint32_t, std::uint64_t> owners_;
};

}  // namespace

std::unique_ptr<dos_drive> make_fat_drive(std::unique_ptr<disk_image> image,
                                          const fat_layout& layout) {
  return std::make_unique<fat_drive>(std::move(image), layout);
}
