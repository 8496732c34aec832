// The order of a host directory's entries: byte order of their DOS names, every name distinct.
// Shared by the host drive's files only.
#pragma once

#include <cstddef>

#include "platform/drives/host/host_listing.h"

/// Sorts the entries of `listing` from `first` on (each named by host_dos_name, or "") by DOS
/// name, gives the aliases by the alias rule to those without a name of their own and to all
/// but the first in host byte order of those sharing one, and files an entry whose stem has
/// run out among the unnamed subdirectories, when it is one, instead.
void order_host_entries(host_listing& listing, std::size_t first);
