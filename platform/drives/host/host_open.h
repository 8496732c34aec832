// Opening host directories: a directory the user's path names is resolved through links and
// held as an anchor; everything a descent reaches below it is opened from that anchor with no
// link followed on the way, so that a directory swapped for a link during a scan is not entered.
#pragma once

#include <memory>
#include <string>

/// A directory reached by a path the user typed (the drive's root, the working directory, a
/// typed link): an O_PATH descriptor, closed with the last listing below it.
struct host_anchor {
  explicit host_anchor(int descriptor) : fd(descriptor) {}
  ~host_anchor();
  host_anchor(const host_anchor&) = delete;
  host_anchor& operator=(const host_anchor&) = delete;
  int fd;
};

using anchor_ptr = std::shared_ptr<const host_anchor>;

/// Opens the directory `path` from `base_fd`, links followed: an anchor, or nullptr with errno
/// set (ENOENT, ENOTDIR, EACCES, EMFILE, ...).
anchor_ptr open_anchor(int base_fd, const char* path);

/// Opens `below` ("" for the anchor itself, else components joined by '/', no "." or "..")
/// beneath `anchor` with `flags` (O_DIRECTORY is added), refusing a link at any component:
/// the descriptor, or -1 with errno set (ELOOP or ENOTDIR for a link). Uses openat2 with
/// RESOLVE_NO_SYMLINKS where the kernel has it, else open_beneath_by_steps.
int open_beneath(const host_anchor& anchor, const std::string& below, int flags);

/// open_beneath without openat2: one openat(O_NOFOLLOW) a component, at most two descriptors
/// open at a time.
int open_beneath_by_steps(int anchor_fd, const std::string& below, int flags);

/// Opens the link or directory `name` in the directory `below` beneath `anchor`, the link
/// followed (a typed name), as a new anchor; nullptr with errno set.
anchor_ptr open_typed_child(const host_anchor& anchor, const std::string& below,
                            const std::string& name);
