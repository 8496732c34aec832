// Opening an archive as a drive, one function a format: the format's reader fills the common
// records from its headers, the drive builds its one tree from them, and the format's own way
// of reaching a member's bytes is kept for a member opened as an image.
#pragma once

#include <memory>
#include <string>

#include "platform/base/open_status.h"
#include "platform/kernel/dos_drive.h"

/// Each: opened (`drive` set), not_this_kind (the source lacks the format's marks), or failed
/// (`reason` set to the text of the mount error).
open_status open_zip_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
open_status open_sevenzip_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                                  std::string& reason);
open_status open_tar_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
/// ARJ members open as images only when stored whole in one place; LHA ones also when packed
/// with -lh5-, -lh6- or -lh7-, and CAB ones also from an MSZIP folder, decoded into memory.
open_status open_arj_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
open_status open_lha_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
open_status open_cab_archive(const source_ptr& source, std::unique_ptr<dos_drive>& drive,
                             std::string& reason);
