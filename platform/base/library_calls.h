// Shared libraries loaded when first needed rather than bound by the dynamic loader at start,
// so that a run which never needs one pays nothing for it.
#pragma once

#include <dlfcn.h>

/// Sets `to` to the function `name` of the loaded `library`; false when the library lacks it.
template <typename call>
bool look_up_call(void* library, const char* name, call& to) {
  to = reinterpret_cast<call>(dlsym(library, name));
  return to != nullptr;
}
