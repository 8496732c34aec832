#include "platform/host_machine.h"

std::unique_ptr<dos_drive> open_fat_image(const char* /*path*/, int /*partition*/,
                                          std::string& reason) {
  reason = "not a FAT volume";
  return nullptr;
}
