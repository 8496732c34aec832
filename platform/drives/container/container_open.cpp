// Telling a container from a raw image by what the file holds, and the files an image names.
#include "platform/drives/container/container_open.h"

#include <algorithm>

#include "platform/base/printable.h"
#include "platform/drives/container/chd_image.h"
#include "platform/drives/container/container_io.h"
#include "platform/drives/container/imd_image.h"
#include "platform/drives/container/parallels_image.h"
#include "platform/drives/container/qcow2_image.h"
#include "platform/drives/container/qed_image.h"
#include "platform/drives/container/teledisk_image.h"
#include "platform/drives/container/vdi_image.h"
#include "platform/drives/container/vhd_image.h"
#include "platform/drives/container/vhdx_image.h"
#include "platform/drives/container/vmdk_image.h"

namespace {

// A parent of a parent of ... this deep is taken for a loop the file identities missed.
constexpr std::size_t max_chain_files = 16;

open_status detect(const container_file& file, std::unique_ptr<disk_image>& image,
                   std::string& reason) {
  // VHD comes last: its footer is the only signature not at the start of the file.
  for (auto* reader : {open_qcow2, open_vmdk, open_vdi, open_imd, open_vhdx, open_qed,
                       open_parallels, open_chd, open_teledisk, open_vhd}) {
    const open_status result = reader(file, image, reason);
    if (result != open_status::not_this_kind) return result;
  }
  return open_status::not_this_kind;
}

std::pair<std::uint64_t, std::uint64_t> identity(const placed_file& file) {
  return {file.device, file.inode};
}

// Why `named` cannot be a parent in `chain`, or empty.
std::string chain_refusal(const placed_file& named, const open_chain& chain) {
  if (named.source == nullptr) return "not a disk image";
  const bool identified = named.device != 0 || named.inode != 0;
  if (identified &&
      std::find(chain.files.begin(), chain.files.end(), identity(named)) != chain.files.end()) {
    return "loop of backing files";
  }
  if (chain.files.size() >= max_chain_files) return "too many backing files";
  return "";
}

}  // namespace

bool open_named(const container_file& file, const std::string& name, placed_file& named,
                std::string& reason) {
  if (!file.place.open(name, named, reason)) return false;
  if (named.source != nullptr) return true;
  reason = "not a disk image";
  return false;
}

bool open_related(const container_file& file, const std::string& what, const std::string& name,
                  std::unique_ptr<disk_image>& image, std::string& reason) {
  const std::string prefix = what + " " + printable_text(name) + ": ";
  placed_file named;
  std::string refusal;
  if (!file.place.open(name, named, refusal)) {
    reason = prefix + refusal;
    return false;
  }
  refusal = chain_refusal(named, file.chain);
  open_status result = open_status::failed;
  if (refusal.empty()) {
    file.chain.files.push_back(identity(named));
    result = detect({named.source, named.source->size(), *named.place, file.chain}, image, refusal);
    file.chain.files.pop_back();
  }
  if (result == open_status::not_this_kind) image = make_raw_image(named.source);
  if (result != open_status::failed) return true;
  reason = prefix + refusal;
  return false;
}

open_status open_container(const placed_file& file, std::unique_ptr<disk_image>& image,
                           std::string& reason, std::shared_ptr<inflate_cache> cache) {
  open_chain chain;
  if (cache != nullptr) chain.cache = std::move(cache);
  chain.files.push_back(identity(file));
  return detect({file.source, file.source->size(), *file.place, chain}, image, reason);
}

open_status open_disk_image(const char* path, std::unique_ptr<disk_image>& image,
                            std::string& reason) {
  placed_file file;
  if (!open_host_file(path, file, reason)) return open_status::failed;
  if (file.source == nullptr) {
    reason = "not a disk image";
    return open_status::failed;
  }
  const open_status result = open_container(file, image, reason);
  if (result == open_status::not_this_kind) image = make_raw_image(file.source);
  return result;
}
