#include "platform/drives/host/host_names.h"

#include "platform/base/cp437.h"
#include "platform/kernel/dos_names.h"

int host_name_to_dos(const char* name, std::size_t length, char* out) {
  int written = utf8_to_cp437(name, length, out);
  for (int i = 0; i < written; ++i) out[i] = fold_upper(out[i]);
  return written;
}
