#!/usr/bin/env bash
# Remakes the seeds of the opener and archive targets with the real tools, each a tiny file:
# one of every kind the opener tells (compression streams, containers, a GPT disk, a CD image,
# archives). Images too large to keep as they are (VHDX, ISO, GPT) are kept inside xz, which
# the opener opens first; the committed seeds are what this script made once.
#   fuzz/make_seeds.sh            # rewrites fuzz/corpus/opener and fuzz/corpus/archive
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
opener=$root/fuzz/corpus/opener
archive=$root/fuzz/corpus/archive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$opener" "$archive"
cd "$work"
export TZ=UTC SOURCE_DATE_EPOCH=946684800

# The files every seed holds: a pair at the top, one in a folder.
mkdir -p tree/GAMES
printf 'MZcom' >tree/GAME.COM
printf 'MZexe' >tree/GAME.EXE
printf 'MZ' >tree/GAMES/RUN.COM
printf 'MZ' >tree/GAMES/RUN.EXE
touch -d @946684800 tree/* tree/GAMES/*

# A 160 KB FAT12 floppy holding the tree.
mkfs.fat -C -F 12 -i 12345678 fat.img 160 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -s -m -i fat.img tree/GAME.COM tree/GAME.EXE tree/GAMES ::/

keep() { cp "$1" "$2/$3"; }

# Compression streams around the floppy.
gzip -9 -n -c fat.img >"$opener/fat.img.gz"
bzip2 -9 -c fat.img >"$opener/fat.img.bz2"
xz -9 -c fat.img >"$opener/fat.img.xz"
zstd -q -19 -c fat.img >"$opener/fat.img.zst"

# Containers of the floppy.
qemu-img convert -q -f raw -O qcow2 -o cluster_size=512 fat.img f.qcow2
keep f.qcow2 "$opener" qcow2
qemu-img convert -q -f raw -O qcow2 -c -o cluster_size=4096,compression_type=zstd fat.img z.qcow2
keep z.qcow2 "$opener" qcow2-zstd
qemu-img convert -q -f raw -O qed -o cluster_size=4096,table_size=4 fat.img f.qed
xz -9 -c f.qed >"$opener/qed.xz"
qemu-img convert -q -f raw -O parallels -o cluster_size=4096 fat.img f.hds
keep f.hds "$opener" parallels
qemu-img convert -q -f raw -O vhdx -o subformat=dynamic,block_size=1M fat.img f.vhdx
xz -9 -c f.vhdx >"$opener/vhdx.xz"
chdman createhd -q -f -i fat.img -o f.chd -hs 4096 -c none >/dev/null 2>&1 ||
  chdman createhd -f -i fat.img -o f.chd -hs 4096 -c none >/dev/null
keep f.chd "$opener" chd

# A disk of one FAT partition in a GPT.
truncate -s 300K gpt.img
sgdisk -n 1:40:+160K -t 1:0700 gpt.img >/dev/null
dd if=fat.img of=gpt.img bs=512 seek=40 conv=notrunc status=none
xz -9 -c gpt.img >"$opener/gpt.img.xz"

# A CD image.
genisoimage -quiet -V SEED -o cd.iso tree
xz -9 -c cd.iso >"$opener/cd.iso.xz"

# The same CD in a CHD, and in Nero images (one footer of each form), written by the writer
# the CD tests use, as no tool here writes them.
chdman createcd -f -i cd.iso -o cd.chd >/dev/null 2>&1
keep cd.chd "$opener" chd-cd
cat >nero.cpp <<'CPP'
#include <fstream>
#include <iterator>
#include "tests/cd/cd_sheet_writers.h"
int main(int, char** argv) {
  std::ifstream in(argv[1], std::ios::binary);
  nero_track track{0x00, 2048, {std::istreambuf_iterator<char>(in), {}}};
  std::ofstream(argv[2], std::ios::binary) << nero_image({track}, nero_form::dao_new);
  std::ofstream(argv[3], std::ios::binary) << nero_image({track}, nero_form::tao_old);
  std::string data;
  std::ofstream(argv[4], std::ios::binary)
      << alcohol_descriptor({{0xAA, 2048, track.sectors}}, "CD.MDF", false, data);
  std::ofstream(argv[5], std::ios::binary) << data;
}
CPP
c++ -std=c++20 -I"$root" -o nero nero.cpp "$root/tests/cd/cd_sheet_writers.cpp"
./nero cd.iso dao.nrg tao.nrg CD.MDS CD.MDF
xz -9 -c dao.nrg >"$opener/nrg-dao.xz"
xz -9 -c tao.nrg >"$opener/nrg-tao.xz"

# Archives of the tree, each both a target's seed.
(cd tree && 7z a -bd -bso0 ../a.7z GAME.COM GAME.EXE GAMES) && keep a.7z "$opener" 7z
(cd tree && 7z a -bd -bso0 -mhc=off ../p.7z GAME.COM GAME.EXE GAMES) && keep p.7z "$opener" 7z-plain
tar --format=ustar -b 1 --owner=0 --group=0 --mtime=@946684800 -C tree -cf a.tar GAME.COM \
  GAME.EXE GAMES
keep a.tar "$opener" tar
gzip -9 -n -c a.tar >"$opener/tar.gz"
(cd tree && arj a -y ../a.arj GAME.COM GAME.EXE >/dev/null) && keep a.arj "$opener" arj
for level in 0 1 2; do
  (cd tree && lha -a$level "../l$level.lzh" GAME.COM GAME.EXE GAMES >/dev/null)
  keep "l$level.lzh" "$opener" "lha$level"
done
(cd tree && gcab -c ../a.cab GAME.COM GAME.EXE GAMES/RUN.COM) && keep a.cab "$opener" cab
# Images as members: a floppy in a ZIP, an Alcohol descriptor beside its data in a ZIP (the
# descriptor finds the data among its siblings), a qcow2 of the floppy in a tar.xz.
cp fat.img DISK1.IMA
7z a -bd -bso0 -tzip -mx=9 floppy.zip DISK1.IMA && keep floppy.zip "$opener" zip-member-floppy
7z a -bd -bso0 -tzip -mx=9 alcohol.zip CD.MDS CD.MDF && keep alcohol.zip "$opener" zip-member-mds
cp f.qcow2 DISK1.QCO
tar --format=ustar --owner=0 --group=0 --mtime=@946684800 -cJf qcow2.tar.xz DISK1.QCO
keep qcow2.tar.xz "$opener" tar-xz-member-qcow2
for seed in 7z 7z-plain tar arj lha0 lha1 lha2 cab; do cp "$opener/$seed" "$archive/$seed"; done
ls -l "$opener" "$archive"
