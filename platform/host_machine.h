// The real providers of the host program: the console or file behind standard output, the
// modelled PC with its speaker, and the drives.
#pragma once

#include <memory>
#include <string>

#include "platform/dos_drive.h"
#include "platform/dos_machine.h"

/// Standard output on descriptor `fd`: raw bytes, or code page 437 rendered as UTF-8 on a
/// terminal whose locale uses UTF-8.
std::unique_ptr<output_device> make_console_output(int fd);

/// The modelled PC: timer channel 2, the speaker gate and the BIOS clock, sounding through the
/// first speaker the host offers, or silently and without waiting when it offers none.
std::unique_ptr<pc_ports> make_pc_model();

/// The drive for the FAT volume in the image file at `path`: partition `partition` (1-4
/// primary, 5 and up logical), or with 0 the first FAT partition of a partitioned disk or the
/// bare volume itself. On failure returns nullptr with `reason` set to the text the mount error
/// shows ("not a FAT volume", "no such partition", or the system's reason for an unreadable file).
std::unique_ptr<dos_drive> open_fat_image(const char* path, int partition, std::string& reason);
