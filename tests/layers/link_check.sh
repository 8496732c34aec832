#!/usr/bin/env bash
# The layers at link time: a call into a layer a library may not use, declared by hand so that
# no include shows it, must stop the build of that library linked on its own (its *_alone
# target) with an undefined reference; the tree as it is must link.
set -euo pipefail
source_dir=$1
generator=${2:-Ninja}  # the one the build itself uses, which the machine has
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
cp -r "$source_dir/CMakeLists.txt" "$source_dir/cmake" "$source_dir/app" "$source_dir/scan" \
  "$source_dir/platform" "$source_dir/docs" "$work/tree/"
[ -d "$source_dir/samples" ] && cp -r "$source_dir/samples" "$work/tree/"
[ -d "$source_dir/debian" ] && cp -r "$source_dir/debian" "$work/tree/"
cmake -S "$work/tree" -B "$work/build" -G "$generator" -DTWINSPOT_TESTS=OFF -DTWINSPOT_FUZZ=OFF \
  >"$work/out" 2>&1 || { echo "the copy does not configure:"; cat "$work/out"; exit 1; }

build() { cmake --build "$work/build" -j2 --target "$@" >"$work/out" 2>&1; }

# file that gets the call | the library linked alone | the declaration | the call
cases=(
  "scan/paths.cpp|twinspot_program_alone|void to_fcb(const char* name, char fcb[11]);|char f[11]; to_fcb(\"X\", f);"
  "platform/drives/cd/cd_drive.cpp|twinspot_drive_cd_alone|bool host_dos_name(std::string_view host, char out[13]);|char n[13]; host_dos_name(\"x\", n);"
  "platform/kernel/dos_names.cpp|twinspot_kernel_alone|bool host_dos_name(std::string_view host, char out[13]);|char n[13]; host_dos_name(\"x\", n);"
)
targets=()
for case in "${cases[@]}"; do
  IFS='|' read -r _ target _ _ <<<"$case"
  targets+=("$target")
done
build "${targets[@]}" || { echo "the tree as it is does not link alone:"; cat "$work/out"; exit 1; }

failed=0
for case in "${cases[@]}"; do
  IFS='|' read -r file target declaration call <<<"$case"
  cp "$work/tree/$file" "$work/saved"
  printf '#include <string_view>\n%s\nvoid layer_probe() { %s }\n' "$declaration" "$call" \
    >>"$work/tree/$file"
  name=${declaration#* }
  name=${name%%(*}
  if build "$target"; then
    echo "not refused: $file calling $name"
    failed=1
  elif ! grep -q "undefined reference to \`$name(" "$work/out"; then
    echo "refused for another reason: $file calling $name"
    cat "$work/out"
    failed=1
  fi
  cp "$work/saved" "$work/tree/$file"
done
exit $failed
