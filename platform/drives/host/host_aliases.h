// Host names (UTF-8) as DOS names: the 8.3 name a host name is seen under when it is one, the
// alias STEM~N.EXT it is seen under otherwise, and the typed path components that name it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

/// One entry of a host directory a search can deliver: its host name, and the DOS name it is
/// given (empty when its stem has run out of aliases).
struct host_naming {
  std::string_view host;
  char dos[13];
};

/// True, with the name in `out`, when `host` in code page 437, upper-cased by DOS's table, is a
/// valid 8.3 name. `out` (13 bytes) must hold zeros, and holds zeros again when false.
bool host_dos_name(std::string_view host, char out[13]);

/// Gives each of `names` (in host byte order, none keeping an 8.3 name) the next alias
/// by the alias rule, N counted in that order, skipping every name `taken` holds; "" for one
/// whose stem has run out.
void give_host_aliases(std::vector<host_naming>& names,
                       const std::function<bool(const char*)>& taken);

/// True when the typed path component `typed` (folded by the kernel's fold_name) is the host
/// name `host` itself, in its own bytes or in code page 437, letters folded either way.
bool typed_names_host(std::string_view typed, std::string_view host);
