#!/usr/bin/env bash
# The layer check against includes that point the wrong way: each case copies the sources,
# adds one include to one file, and the check must refuse it and name it; the tree as it is
# must pass.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check() { cmake -DSOURCE_DIR="$1" -P "$source_dir/cmake/check_layers.cmake" >"$work/out" 2>&1; }

copy_tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/app" "$source_dir/scan" "$source_dir/platform" "$work/tree/"
}

copy_tree
check "$work/tree" || { echo "the tree as it is was refused:"; cat "$work/out"; exit 1; }

# file that gets the include | the header it includes
cases=(
  "scan/paths.cpp|platform/kernel/drive_table.h"
  "app/run.cpp|platform/dos_machine.h"
  "scan/scan_directory.cpp|app/host/mount.h"
  "platform/drives/cd/cd_drive.cpp|platform/drives/archive/archive_drive.h"
  "platform/drives/archive/archive_drive.cpp|platform/drives/host/host_drive.h"
  "platform/kernel/drive_table.cpp|platform/drives/host/host_drive.h"
  "platform/kernel/dos_drive.cpp|platform/devices/console_output.h"
  "platform/kernel/read_ahead.cpp|app/host/mount.h"
  "platform/base/cp437.cpp|platform/kernel/dos_names.h"
  "platform/dos_services.cpp|platform/drives/fat/fat_drive.h"
  "platform/devices/speaker.cpp|platform/kernel/drive_table.h"
  "platform/drives/fat/fat_drive.cpp|tests/run_program.h"
)
failed=0
for case in "${cases[@]}"; do
  file=${case%%|*}
  header=${case#*|}
  copy_tree
  printf '#include "%s"\n' "$header" >>"$work/tree/$file"
  if check "$work/tree"; then
    echo "not refused: $file including $header"
    failed=1
  elif ! grep -qF "$file" "$work/out"; then
    echo "refused without naming $file:"
    cat "$work/out"
    failed=1
  fi
done
exit $failed
