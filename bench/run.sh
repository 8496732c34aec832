#!/usr/bin/env bash
# Benchmarks build/twinspot against the tools a user would type instead, side by side.
#
#   bench/run.sh [CASE...]      cases: tree cpus chains big flat image cold containers images
#                               images_cold costly collection terminal aliases floor archives
#                               startup (default: all)
#
# Environment: SEED (inputs, default 1), ROUNDS (default 15), WARMUP (default 2),
# TWINSPOT (the binary; default: build/twinspot, built by scripts/build.sh),
# HYPERFINE=1 (also run each pair through hyperfine and keep its JSON).
# Inputs are generated under bench/out/seed-SEED-GENERATOR/ once and reused; results are appended, one
# JSON object a line, to bench/out/results-TIME.jsonl, and a table of them is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh hyperfine mtools dosfstools time python3 bsdutils findutils fd-find util-linux \
  qemu-utils unzip mame-tools gcc p7zip-full zip xz-utils
seed=${SEED:-1}
rounds=${ROUNDS:-15}
warmup=${WARMUP:-2}
if [ -z "${TWINSPOT:-}" ]; then
  scripts/build.sh >&2
  TWINSPOT=$root/build/twinspot
fi
TWINSPOT=$(realpath "$TWINSPOT")
cases=("$@")
[ ${#cases[@]} -eq 0 ] &&
  cases=(tree cpus chains big flat image cold containers images images_cold costly collection
    terminal aliases floor archives startup)

out=$root/bench/out
# Keyed by the seed and by the generator itself, so a changed generator never reuses old inputs.
inputs=$out/seed-$seed-$(sha1sum bench/gen.py | cut -c1-8)
scratch=$out/scratch
results=$out/results-$(date -u +%Y%m%dT%H%M%SZ).jsonl
mkdir -p "$inputs" "$scratch"
export MTOOLS_SKIP_CHECK=1 LC_ALL=C TZ=UTC

# Builds a generated input once: a half-built one (no .done file) is thrown away and made again.
generate() {
  local dir=$1
  shift
  [ -e "$dir.done" ] && return
  rm -rf "$dir"
  python3 bench/gen.py "$@" "$dir" >&2
}

# The FAT32 image of the host tree: mkfs.fat, then one recursive mcopy keeping the dates.
make_image() {
  local image=$inputs/tree.img
  [ -e "$image.done" ] && return
  rm -f "$image"
  truncate -s 384M "$image"
  mkfs.fat -F 32 -s 2 -n BENCH "$image" >/dev/null
  # mcopy exits 1 for trifles (a date it cannot set), so the copy is checked by counting.
  (cd "$inputs/tree" && mcopy -s -m -i "$image" -- * ::/) || true
  local want have
  want=$(cd "$inputs/tree" && find . -mindepth 1 | wc -l)
  have=$(mdir -/ -a -b -i "$image" :: | wc -l)
  if [ "$want" != "$have" ]; then
    echo "bench/run.sh: the image holds $have entries, the tree $want" >&2
    exit 1
  fi
  touch "$image.done"
}

# The FAT32 image as a dynamic VHD and as a qcow2: the same disk, read through a container.
make_containers() {
  make_image
  local format
  for format in vpc qcow2; do
    local image=$inputs/tree.$format
    [ -e "$image.done" ] && continue
    qemu-img convert -f raw -O "$format" "$inputs/tree.img" "$image"
    touch "$image.done"
  done
}

# A 7z of a tree of 10,000 files, a floppy of its first pairs as it stands and in a ZIP, and a
# 64 MiB FAT disk of the tree as it stands and in an xz stream.
make_archives() {
  local dir=$inputs/archives
  [ -e "$dir.done" ] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 bench/gen.py tree "$seed" --dirs 200 --files 10000 --depth 5 --pairs 200 "$dir/tree" >&2
  (cd "$dir/tree" && 7z a -bd -mx=1 ../tree.7z . >/dev/null)
  mkfs.fat -C -F 12 "$dir/FLOPPY.IMA" 1440 >/dev/null
  # As much of the tree as the floppy holds: mcopy stops where it is full.
  (cd "$dir/tree" && mcopy -s -m -i "$dir/FLOPPY.IMA" -- * ::/ 2>/dev/null) || true
  (cd "$dir" && zip -q floppy.zip FLOPPY.IMA)
  truncate -s 64M "$dir/disk.img"
  mkfs.fat -F 16 "$dir/disk.img" >/dev/null
  (cd "$dir/tree" && mcopy -s -m -i "$dir/disk.img" -- * ::/) || true
  xz -T1 -k -6 "$dir/disk.img"
  touch "$dir.done"
}

# The FAT32 image in the containers read through byte sources, each made by its own tool: VHDX,
# QED and Parallels by qemu-img, CHD by chdman, and qcow2 with zstd clusters.
newer_formats=(vhdx qed parallels chd qcow2-zstd)
make_newer_containers() {
  make_image
  local format
  for format in "${newer_formats[@]}"; do
    local image=$inputs/tree.$format
    [ -e "$image.done" ] && continue
    rm -f "$image"
    case $format in
      chd) chdman createhd -i "$inputs/tree.img" -o "$image" >/dev/null 2>&1 ;;
      qcow2-zstd)
        qemu-img convert -f raw -O qcow2 -c -o compression_type=zstd "$inputs/tree.img" "$image" ;;
      *) qemu-img convert -f raw -O "$format" "$inputs/tree.img" "$image" ;;
    esac
    touch "$image.done"
  done
}

# One pair in a ZIP made by zip (stored: the members are too small to shrink), for start-up.
make_startup() {
  local dir=$inputs/startup
  [ -e "$dir.done" ] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  printf 'com' >"$dir/A.COM"
  printf 'exe!' >"$dir/A.EXE"
  (cd "$dir" && zip -q small.zip A.COM A.EXE)
  touch "$dir.done"
}

compare() {
  local name=$1
  shift
  echo >&2
  python3 bench/compare.py "$name" --rounds "$rounds" --warmup "$warmup" --json "$results" "$@"
}

# The two sides must agree on what they found, or their times say nothing.
same_pairs() {
  local ours=$1 theirs=$2
  if ! cmp -s <(tr -d '\r' <"$ours" | grep -aE '\.(COM|EXE)$' | tr '\\' / | sort) \
    <(cut -d ' ' -f 1 "$theirs" | sed 's#^\./##' | tr a-z A-Z | sort); then
    echo "bench/run.sh: twinspot and the find pipeline found different pairs" >&2
    exit 1
  fi
  echo "  both found the same $(grep -caE '\.COM.?$' "$ours") pairs" >&2
}

hyperfine_pair() {
  [ "${HYPERFINE:-0}" = 1 ] || return 0
  local name=$1 dir=$2 a=$3 b=$4
  (cd "$dir" && hyperfine -N --warmup "$warmup" --runs "$rounds" \
    --export-json "$out/hyperfine-$name.json" "$a" "$b" >&2) || true
}

pairs_pipeline="$root/bench/find_pairs.sh ."
t=$TWINSPOT
bare_find="find . -type f -iname '*.com'"
# fd, the second walker, where Debian's fd-find installs it (as fdfind).
fd_walker=$(command -v fdfind || command -v fd || true)

# The floor: bench/floor_walk.c, built here, makes only the calls any walker must.
floor_walker=$out/floor_walk
build_floor() {
  cc -O2 -o "$floor_walker" bench/floor_walk.c
}

# Reference rows against the bare walk (find . -type f) and the floor, on the tree, on one and
# two CPUs, on the deep chains, and on the image against mdir's bare listing.
floor_rows() {
  build_floor
  tree1
  generate "$inputs/chains" chains "$seed" --dirs 2000 --depth 40 --files 100000 --pairs 1000
  local cpus label target
  for cpus in all 0,1 0; do
    local pin="" label="all CPUs" target="<= 0.35"
    [ "$cpus" != all ] && pin="taskset -c $cpus " && label="CPUs $cpus"
    [ "$cpus" = 0,1 ] && target="<= 0.6"
    [ "$cpus" = 0 ] && target="<= 0.9"
    compare "floor, tree, $label: twinspot /S /N vs find . -type f" --cwd "$inputs/tree" \
      --target "$target" \
      --a "$pin$t /S /N > $scratch/tree.out" --b "${pin}find . -type f > $scratch/find.out"
    compare "floor, tree, $label: floor walker vs find . -type f" --cwd "$inputs/tree" \
      --a "$pin$floor_walker > $scratch/floor.out" --b "${pin}find . -type f > $scratch/find.out"
  done
  compare "floor, deep, CPU 0: twinspot /S /N vs find . -type f" --cwd "$inputs/chains" \
    --target "<= 1.0" --a "taskset -c 0 $t /S /N > $scratch/chains.out" \
    --b "taskset -c 0 find . -type f > $scratch/find.out"
  compare "floor, deep, CPU 0: floor walker vs find . -type f" --cwd "$inputs/chains" \
    --a "taskset -c 0 $floor_walker > $scratch/floor.out" \
    --b "taskset -c 0 find . -type f > $scratch/find.out"
  make_image
  compare "floor, image: twinspot D:\\ /S /N vs mdir -/ -b" --target "<= 0.2" \
    --a "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out" \
    --b "mdir -/ -b -i $inputs/tree.img :: > $scratch/mdir.out"
  compare "floor, image, cold: twinspot D:\\ /S /N vs mdir -/ -b" --target "<= 0.3" \
    --prepare "python3 $root/bench/evict.py $inputs/tree.img" \
    --a "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out" \
    --b "mdir -/ -b -i $inputs/tree.img :: > $scratch/mdir.out"
}

tree1() {
  generate "$inputs/tree" tree "$seed" --dirs 2000 --files 100000 --depth 6 --pairs 1000
}
for case in "${cases[@]}"; do
  case $case in
    tree)
      tree1
      compare "tree: twinspot /S /N vs bare find" --cwd "$inputs/tree" --target "<= 0.35" \
        --a "$t /S /N > $scratch/tree.out" \
        --b "$bare_find > $scratch/find.out"
      if [ -n "$fd_walker" ]; then
        compare "tree: twinspot /S /N vs fd -u -t f -e com" --cwd "$inputs/tree" \
          --a "$t /S /N > $scratch/tree.out" \
          --b "$fd_walker -u -t f -e com > $scratch/fd.out"
      fi
      compare "tree: twinspot /S /N vs find pipeline" --cwd "$inputs/tree" --target "<= 0.5" \
        --a "$t /S /N > $scratch/tree.out" \
        --b "$pairs_pipeline > $scratch/pipeline.out"
      same_pairs "$scratch/tree.out" "$scratch/pipeline.out"
      hyperfine_pair tree "$inputs/tree" "sh -c '$t /S /N > $scratch/tree.out'" \
        "sh -c \"find . -type f -iname '*.com' > $scratch/find.out\""
      ;;
    cpus)
      # Both sides pinned to the same CPUs: what a loaded or small machine leaves a walk.
      tree1
      compare "tree on one CPU: twinspot /S /N vs bare find" --cwd "$inputs/tree" \
        --target "<= 1.0" --a "taskset -c 0 $t /S /N > $scratch/tree.out" \
        --b "taskset -c 0 $bare_find > $scratch/find.out"
      compare "tree on two CPUs: twinspot /S /N vs bare find" --cwd "$inputs/tree" \
        --target "<= 0.7" --a "taskset -c 0,1 $t /S /N > $scratch/tree.out" \
        --b "taskset -c 0,1 $bare_find > $scratch/find.out"
      ;;
    chains)
      generate "$inputs/chains" chains "$seed" --dirs 2000 --depth 40 --files 100000 --pairs 1000
      compare "deep: 50 chains of 40 levels, twinspot /S /N vs bare find" --cwd "$inputs/chains" \
        --target "<= 0.6" --a "$t /S /N > $scratch/chains.out" \
        --b "$bare_find > $scratch/find.out"
      ;;
    big)
      generate "$inputs/tree1m" tree "$seed" --dirs 20000 --files 1000000 --depth 8 --pairs 10000
      generate "$inputs/flat1m" flat "$seed" --pairs 500000
      compare "1,000,000 files in 20,000 dirs: twinspot /S /N vs bare find" \
        --cwd "$inputs/tree1m" --target "<= 0.35" --a "$t /S /N > $scratch/tree1m.out" \
        --b "$bare_find > $scratch/find.out"
      compare "one directory of 1,000,000 files: twinspot /N vs bare find" \
        --cwd "$inputs/flat1m" --target "<= 0.7, peak <= 60 MB" \
        --a "$t /N > $scratch/flat1m.out" --b "$bare_find > $scratch/find.out"
      ;;
    flat)
      generate "$inputs/flat50k" flat "$seed" --pairs 50000
      generate "$inputs/flat5k" flat "$seed" --pairs 5000
      compare "flat: time per entry, 50,000 pairs vs 5,000" --target "<= 1.3" \
        --entries-a 100000 --entries-b 10000 \
        --a "cd $inputs/flat50k && $t /N > $scratch/flat50k.out" \
        --b "cd $inputs/flat5k && $t /N > $scratch/flat5k.out"
      ;;
    image)
      generate "$inputs/tree" tree "$seed" --dirs 2000 --files 100000 --depth 6 --pairs 1000
      make_image
      compare "image: twinspot --mount D=IMAGE D:\\ /S /N vs mdir -/ -a" --target "<= 0.5" \
        --a "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out" \
        --b "mdir -/ -a -i $inputs/tree.img :: > $scratch/mdir.out"
      hyperfine_pair image "$inputs" "sh -c '$t --mount D=tree.img D:\\\\ /S /N > $scratch/image.out'" \
        "sh -c 'mdir -/ -a -i tree.img :: > $scratch/mdir.out'"
      ;;
    cold)
      # The image's pages evicted before every run of either side: what a first scan reads.
      generate "$inputs/tree" tree "$seed" --dirs 2000 --files 100000 --depth 6 --pairs 1000
      make_image
      compare "image, cold: twinspot --mount D=IMAGE D:\\ /S /N vs mdir -/ -a" --target "<= 0.2" \
        --prepare "python3 $root/bench/evict.py $inputs/tree.img" \
        --a "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out" \
        --b "mdir -/ -a -i $inputs/tree.img :: > $scratch/mdir.out"
      ;;
    containers)
      generate "$inputs/tree" tree "$seed" --dirs 2000 --files 100000 --depth 6 --pairs 1000
      make_containers
      for format in vpc qcow2; do
        compare "container: the image as $format vs raw, twinspot D:\\ /S /N" --target "<= 1.2" \
          --a "$t --mount D=$inputs/tree.$format 'D:\\' /S /N > $scratch/$format.out" \
          --b "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out"
        cmp "$scratch/$format.out" "$scratch/image.out"
      done
      ;;
    costly)
      # Layouts that make a careless reader inflate one grain or cluster again and again, or
      # keep a buffer per extent: each against the same disk written raw.
      if [ ! -e "$inputs/costly.done" ]; then
        python3 bench/costly.py "$inputs/costly" >&2
        touch "$inputs/costly.done"
      fi
      for pair in thrash.vmdk:thrash-vmdk.img thrash.qcow2:thrash-qcow2.img \
        extents.vmdk:extents.img; do
        container=${pair%%:*}
        raw=${pair##*:}
        compare "costly: $container vs its disk raw, twinspot A:\\ /S /N" \
          --target "under 5 s, peak <= 400 MB" \
          --a "$t --no-tone --mount A=$inputs/costly/$container 'A:\\' /S /N > $scratch/costly.out" \
          --b "$t --no-tone --mount A=$inputs/costly/$raw 'A:\\' /S /N > $scratch/costly-raw.out"
        cmp "$scratch/costly.out" "$scratch/costly-raw.out"
      done
      # More grains than are held: the drive stops with its reason once it has inflated far
      # more than it was read (status 1), and must do so soon.
      compare "costly: spread.vmdk (refused as damaged) vs its disk raw, twinspot A:\\ /S /N" \
        --target "under 5 s, peak <= 400 MB" \
        --a "$t --no-tone --mount A=$inputs/costly/spread.vmdk 'A:\\' /S /N > $scratch/costly.out 2>&1 || true" \
        --b "$t --no-tone --mount A=$inputs/costly/spread.img 'A:\\' /S /N > $scratch/costly-raw.out"
      ;;
    images | images_cold)
      generate "$inputs/tree" tree "$seed" --dirs 2000 --files 100000 --depth 6 --pairs 1000
      make_newer_containers
      for format in "${newer_formats[@]}"; do
        target="<= 1.2"
        [ "$format" = chd ] && target="<= 1.5"
        prepare=()
        label=warm
        if [ "$case" = images_cold ]; then
          # Both files evicted before every run: what a first scan of each reads.
          prepare=(--prepare "python3 $root/bench/evict.py $inputs/tree.$format $inputs/tree.img")
          label=cold
        fi
        compare "container, $label: the image as $format vs raw, twinspot D:\\ /S /N" \
          --target "$target" "${prepare[@]}" \
          --a "$t --mount D=$inputs/tree.$format 'D:\\' /S /N > $scratch/$format.out" \
          --b "$t --mount D=$inputs/tree.img 'D:\\' /S /N > $scratch/image.out"
        cmp "$scratch/$format.out" "$scratch/image.out"
      done
      ;;
    collection)
      generate "$inputs/zips" zips "$seed" --archives 1000 --files 100 --pairs 20
      # As the README scans a collection: one run an archive, as many at once as there are CPUs.
      compare "collection: 1,000 ZIP archives, twinspot --json per archive vs zipinfo -1" \
        --cwd "$inputs/zips" --target "<= 1.0" \
        --a "find . -name '*.zip' -print0 | xargs -0 -P $(nproc) -n 1 sh -c 'exec $t --json --no-tone --mount \"A=\$1\" \"A:\\\\\" /S' sh > $scratch/collection.jsonl" \
        --b "find . -name '*.zip' -print0 | xargs -0 -P $(nproc) -n 1 zipinfo -1 > $scratch/zipinfo.out"
      echo "  $(wc -l < "$scratch/collection.jsonl") pairs in $(wc -l < "$scratch/zipinfo.out") entries" >&2
      # The same collection in one run: one process, one worker a CPU.
      compare "collection: 1,000 ZIP archives, twinspot --collection vs zipinfo -1 per archive" \
        --cwd "$inputs/zips" --target "<= 0.3" \
        --a "$t --collection . > $scratch/one-run.jsonl" \
        --b "find . -name '*.zip' -print0 | xargs -0 -P $(nproc) -n 1 zipinfo -1 > $scratch/zipinfo.out"
      if ! cmp -s <(sort "$scratch/one-run.jsonl") <(sort "$scratch/collection.jsonl"); then
        echo "bench/run.sh: --collection and the runs per archive found different pairs" >&2
        exit 1
      fi
      generate "$inputs/zips10k" zips "$seed" --archives 10000 --files 100 --pairs 200
      # Ten times the archives: the time grows with them, the peak memory does not.
      compare "collection: 10,000 ZIP archives vs 1,000, twinspot --collection" \
        --target "a < 5 s, peak a ~ peak b" \
        --a "$t --collection $inputs/zips10k > $scratch/zips10k.jsonl" \
        --b "$t --collection $inputs/zips > $scratch/one-run.jsonl"
      tree1
      # A tree of files and no archive: every file is opened to be told, which find never does.
      compare "collection: 100,000 host files, twinspot --collection vs find -type f" \
        --cwd "$inputs/tree" --target "<= 1.0" \
        --a "$t --collection . > $scratch/tree-collection.jsonl" \
        --b "find . -type f > $scratch/find.out"
      ;;
    terminal)
      tree1
      # What a raw terminal receives must be what a file receives, byte for byte.
      (cd "$inputs/tree" && python3 "$root/bench/pty_run.py" "$scratch/pty.out" \
        "$t" --charset=cp437 --no-tone /S && "$t" --no-tone /S > "$scratch/full.out")
      if ! cmp "$scratch/pty.out" "$scratch/full.out"; then
        echo "bench/run.sh: the terminal received other bytes than the file" >&2
        exit 1
      fi
      echo "  the terminal received the file's $(wc -c < "$scratch/full.out") bytes" >&2
      compare "terminal: full mode on a pty (script) vs /N to a file" --cwd "$inputs/tree" \
        --target "<= 1.3" \
        --a "script -qfc '$t --no-tone /S' /dev/null > /dev/null" \
        --b "$t --no-tone /S /N > $scratch/tree.out"
      ;;
    aliases)
      # 100,000 long names in one directory: naming them must not grow with the names a stem
      # already has, nor with the stems that share a cut base from ~10 and ~100 on.
      generate "$inputs/stems-distinct" stems "$seed" --pairs 50000 --stems 50000
      generate "$inputs/stems-one" stems "$seed" --pairs 50000 --stems 1
      generate "$inputs/stems-alike" stems "$seed" --pairs 50000 --stems 100
      for kind in one alike; do
        compare "aliases: 100,000 long names, stems $kind vs distinct, twinspot /N" \
          --target "<= 1.2" --a "cd $inputs/stems-$kind && $t /N > $scratch/stems-$kind.out" \
          --b "cd $inputs/stems-distinct && $t /N > $scratch/stems-distinct.out"
        echo "  $(grep -caE '\.COM.?$' "$scratch/stems-$kind.out") pairs against" \
          "$(grep -caE '\.COM.?$' "$scratch/stems-distinct.out")" >&2
      done
      ;;
    archives)
      make_archives
      a=$inputs/archives
      compare "archives: 7z of 10,000 files, twinspot A:\\ /S /N vs 7z l" --cwd "$a" \
        --target "<= 1.0" --a "$t --no-tone --mount A=tree.7z 'A:\\' /S /N > $scratch/7z.out" \
        --b "7z l tree.7z > $scratch/7z-l.out"
      compare "archives: a floppy in a ZIP vs the floppy, twinspot A:\\ /S /N" --cwd "$a" \
        --target "<= 2.0" --a "$t --mount A=floppy.zip/FLOPPY.IMA 'A:\\' /S /N > $scratch/fz.out" \
        --b "$t --mount A=FLOPPY.IMA 'A:\\' /S /N > $scratch/floppy.out"
      cmp "$scratch/fz.out" "$scratch/floppy.out"
      compare "archives: disk.img.xz, twinspot A:\\ /S /N vs xz -dc" --cwd "$a" \
        --target "<= 1.2" --a "$t --no-tone --mount A=disk.img.xz 'A:\\' /S /N > $scratch/xz.out" \
        --b "xz -T1 -dc disk.img.xz > /dev/null"
      echo "  $(grep -caE '\.COM.?$' "$scratch/7z.out") pairs in the 7z," \
        "$(grep -caE '\.COM.?$' "$scratch/fz.out") on the floppy," \
        "$(grep -caE '\.COM.?$' "$scratch/xz.out") on the disk" >&2
      ;;
    floor)
      floor_rows
      ;;
    startup)
      # A run over one small archive is mostly the program's start: CPU a run, each side
      # started without a shell, many rounds of about a millisecond each.
      make_startup
      s=$inputs/startup
      (cd "$s" && "$t" --no-tone --mount A=small.zip 'A:\' /S /N >"$scratch/startup.out" &&
        zipinfo -1 small.zip >"$scratch/zipinfo-startup.out")
      if ! cmp -s <(tr -d '\r' <"$scratch/startup.out" | grep -aE '\.(COM|EXE)$' | sed 's/^A:.//') \
        "$scratch/zipinfo-startup.out"; then
        echo "bench/run.sh: twinspot and zipinfo saw different members" >&2
        exit 1
      fi
      compare "startup: one small ZIP, twinspot A:\\ /S vs zipinfo -1, CPU a run" --cwd "$s" \
        --target "<= 0.8" --cpu --direct --rounds $((rounds * 20)) \
        --a "$t --no-tone --mount A=small.zip 'A:\\' /S" --b "zipinfo -1 small.zip"
      ;;
    *)
      echo "bench/run.sh: unknown case $case (tree cpus chains big flat image cold containers" \
        "images images_cold costly collection terminal aliases floor archives startup)" >&2
      exit 2
      ;;
  esac
done

echo >&2
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg), $(nproc) CPUs" >&2
python3 bench/table.py "$results"
