#include "platform/host_drive.h"

namespace {

// Placeholder until the directory reader lands: every directory reads as empty.
class empty_drive : public dos_drive {
 public:
  listing_ptr open_root() override { return std::make_shared<dos_listing>(); }
  listing_ptr open_child(const dos_listing&, const char*) override { return nullptr; }
};

}  // namespace

std::unique_ptr<dos_drive> make_host_drive(const std::string&) {
  return std::make_unique<empty_drive>();
}

std::unique_ptr<dos_drive> make_working_drive() {
  return std::make_unique<empty_drive>();
}
