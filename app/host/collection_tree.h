// The tasks of a collection's walk, as a tree that holds what they found until it goes out: a
// directory's task reads it, scans it as DOS scans one directory and tells some of its files;
// its subdirectories and its other runs of files are tasks of their own, its children, each at
// its step among the directory's entries. Delivered depth first, the tree gives the report in
// byte order of the host paths, whatever order the tasks ran in.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/host/collection_listing.h"
#include "app/host/collection_scan.h"

/// What a run of pieces found: `files` files told (none for a directory's scan), `result` what
/// they gave.
struct told_piece {
  std::uint64_t files = 0;
  item_result result;
};

struct walk_node;

/// One place in a directory's output after its own scan: what a child found, or, for a
/// subdirectory, what lies below it.
struct walk_record {
  walk_node* node;
  bool below;
};

struct walk_node {
  // top: the PATHs in the order given; given: one of them, a directory or a file; directory: a
  // subdirectory met by the walk; files: a run of the files of its directory (the nearest
  // ancestor that is no run), the rest of a long run its children.
  enum kind_type { top, given, directory, files };
  kind_type kind = files;
  walk_node* parent = nullptr;
  std::uint32_t key = 0;        // where its own findings go among its parent's steps
  std::uint32_t below_key = 0;  // where what lies below it goes: a subdirectory's "NAME/" step
  std::uint32_t depth = 0;
  std::uint32_t root = 0;  // the PATH it lies below, by its number
  bool scheduled = true;   // a task of its own (false: told by its parent's task)
  // What it holds until its findings go out, in tasks: one, and a directory's entries (a
  // task's worth every so many) once it has read them.
  std::uint32_t weight = 1;
  std::string path;         // a path or directory: as the collection names it
  std::uint32_t first = 0;  // files: the parent's steps it tells
  std::uint32_t count = 0;
  std::atomic<bool> done{false};
  // Set by its task, read once `done`:
  std::vector<told_piece> told;  // its own findings, in order
  std::vector<walk_step> steps;  // a directory's entries, which its children tell
  std::vector<std::unique_ptr<walk_node>> children;
  // A directory's output below it, delivered at its below key; a run's, the rest of the run,
  // delivered right after its own findings.
  std::vector<walk_record> records;
};

/// A new child of `parent` of `kind`, at the step `key` (what lies below it at `below_key`).
walk_node& add_child(walk_node& parent, walk_node::kind_type kind, std::uint32_t key,
                     std::uint32_t below_key);

/// True when what `a` found goes out before what `b` found (a != b, both in one tree).
bool comes_before(const walk_node* a, const walk_node* b);
