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

/// Loads the library `soname` and fills `found` through `look_up(library, found)`: &found, or
/// nullptr when the library cannot be loaded or `look_up` says it lacks a call. A library
/// whose calls are taken stays loaded for the rest of the run.
template <typename calls, typename fill>
const calls* load_library_calls(const char* soname, calls& found, fill look_up) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  if (look_up(library, found)) return &found;
  dlclose(library);
  return nullptr;
}
