// Host names (UTF-8) as DOS names: the 8.3 name a host name is seen under when it is one, the
// alias STEM~N.EXT it is seen under otherwise, and the typed path components that name it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/// One entry of a host directory a search can deliver: its host name, and the DOS name it is
/// given (empty when its stem has run out of aliases).
struct host_naming {
  std::string_view host;
  char dos[13];
};

/// The aliases of one stem end at STEM~999999; a directory holding more names of one stem
/// shows only these.
inline constexpr int max_alias_number = 999999;

/// True, with the name in `out` (13 bytes), when `host` in code page 437 with ASCII letters in
/// upper case is a valid 8.3 name.
bool host_dos_name(std::string_view host, char out[13]);

/// Names the entries of one directory. A host name whose DOS form is a valid 8.3 name keeps it
/// when it is the first, in host byte order, of the names folding to it; every other one gets
/// an alias: its DOS form without blanks, leading dots or dots but the last, other characters
/// outside the DOS set made "_", the base cut to 6 (5 from ~10, 4 from ~100, ...) and "~N"
/// appended, the extension cut to 3. N counts from 1 in host byte order per stem and extension,
/// skipping names the directory's other entries take.
void assign_dos_names(std::vector<host_naming>& names);

/// True when the typed path component `typed` (ASCII letters in upper case) is the host name
/// `host` itself, in its own bytes or in code page 437, letters folded either way.
bool typed_names_host(std::string_view typed, std::string_view host);
