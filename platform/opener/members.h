// Paths that run past a host file into its members: game.zip/DISK1.IMA, cd.iso/FLOPPY/DISK1.IMG,
// outer.zip/INNER/GAME.ZIP/DISK1.IMA. Each member on the way is an archive or a CD image, read
// through its drive; the last is opened as any kind of image, and the files it names are found
// among its siblings, never on the host.
#pragma once

#include <string>

#include "platform/opener/opener.h"

/// The deepest chain of members a path may name.
inline constexpr int max_member_depth = 4;

/// Splits `path` at its first component that is a host file or block device: `host` is the
/// path up to it, `member` what follows (without the separator). False when no component is
/// one, with `reason` the system's for the first that cannot be examined.
bool split_member_path(const std::string& path, std::string& host, std::string& member,
                       std::string& reason);

/// The file entry `index` of `folder` on `drive` stands for, as a member on a path is opened:
/// its bytes, its folder as the place of the names it records, an identity of its own. False
/// with `reason` set when the drive cannot give its bytes.
bool open_member_file(const std::shared_ptr<dos_drive>& drive, const listing_ptr& folder,
                      std::size_t index, placed_file& file, std::string& reason);

/// Opens the member `member` ('/'-separated, each component matched as stored, then by DOS's
/// upper case) of the file `outer`, through as many archives as it names.
opened_image open_member(const placed_file& outer, const std::string& member, int partition);
