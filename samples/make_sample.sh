#!/usr/bin/env bash
# Makes samples/sample.img, the small FAT12 floppy the README scans: a few directories with
# COM/EXE twins (some hidden), dated and ordered the same on every run, so the image is the same
# byte for byte.   samples/make_sample.sh [OUTPUT]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$root/samples/sample.img}

"$root/scripts/setup.sh" dosfstools mtools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C MTOOLSRC=$work/mtoolsrc MTOOLS_SKIP_CHECK=1
echo "mtools_skip_check=1" >"$MTOOLSRC"

rm -f "$output"
mkfs.fat --invariant -C -F 12 -n TWINSPOT "$output" 160 >/dev/null

# A directory as an empty host directory, so that mcopy -m gives it a fixed date.
directory() {  # DOS-PATH DATE
  mkdir -p "$work/dirs/$1"
  touch -d "$2" "$work/dirs/$1"
  mcopy -s -m -i "$output" "$work/dirs/$1" "::/$(dirname "$1")/"
}

# A tiny program, mostly zeros: a near jump for a COM file, the MZ signature for an EXE file.
program() {  # DOS-PATH SIZE DATE
  local source=$work/file
  rm -f "$source"
  case $1 in
    *.EXE) printf 'MZ' >"$source" ;;
    *) printf '\xE9' >"$source" ;;
  esac
  truncate -s "$2" "$source"
  touch -d "$3" "$source"
  mcopy -m -i "$output" "$source" "::/$1"
}

program EDIT.COM 1536 '1991-03-14 09:10:00'
directory GAMES '1993-11-02 18:00:00'
program README.TXT 300 '1994-01-01 12:00:00'
program EDIT.EXE 9216 '1993-06-20 16:45:10'
directory UTILS '1993-11-02 18:01:00'
program GAMES/TETRIS.EXE 14848 '1992-08-08 20:30:00'
program GAMES/CHESS.EXE 20480 '1990-02-10 10:00:00'
program GAMES/TETRIS.COM 3072 '1989-06-06 06:06:06'
directory GAMES/OLD '1993-11-02 18:02:00'
program GAMES/OLD/PONG.COM 512 '1985-10-01 00:30:00'
program GAMES/OLD/PONG.EXE 2048 '1988-12-24 23:59:58'
program UTILS/ZIP.COM 2560 '1990-05-05 05:05:04'
program UTILS/LIST.COM 1024 '1990-07-15 14:00:00'
program UTILS/LIST.EXE 4096 '1994-02-28 13:37:00'
mattrib -i "$output" +h ::/UTILS/LIST.EXE
mattrib -i "$output" +h ::/GAMES/OLD
