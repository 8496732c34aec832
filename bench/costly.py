#!/usr/bin/env python3
"""Writes the images whose layout makes a careless container reader thrash, each beside the
same disk written raw (a sparse file), for bench/run.sh's "costly" case:

  costly.py DIR

  thrash.vmdk / thrash-vmdk.img    500 directories alternating between two 64 MiB grains
  thrash.qcow2 / thrash-qcow2.img  4000 directories alternating between two 2 MiB clusters
  extents.vmdk / extents.img       one 10 MiB sparse extent named 200 times
  spread.vmdk / spread.img         400 directories over four 64 MiB grains

The writers follow tests/container/costly_images.cpp field for field.
"""

import os
import struct
import sys
import zlib

MIB = 1 << 20
SECTOR = 512
ROOT_ENTRIES = 512
DATE = (14 << 9) | (5 << 5) | 6
TIME = (13 << 11) | (23 << 5) | 20


def entry(name11, attribute, cluster):
    return name11.encode() + struct.pack("<BBBHHHHHHHI", attribute, 0, 0, 0, 0, 0, 0, TIME, DATE,
                                         cluster, 0)


def fat16_directories(total_sectors, cluster_sectors, offsets, in_folder):
    root_sectors = ROOT_ENTRIES * 32 // SECTOR
    fat_sectors = 1
    for _ in range(4):
        clusters = (total_sectors - 1 - fat_sectors - root_sectors) // cluster_sectors
        fat_sectors = ((clusters + 2) * 2 + SECTOR - 1) // SECTOR
    data = (1 + fat_sectors + root_sectors) * SECTOR
    cluster_bytes = cluster_sectors * SECTOR
    boot = bytearray(SECTOR)
    boot[0:11] = b"\xEB\x3C\x90MSWIN4.1"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, SECTOR, cluster_sectors, 1, 1, ROOT_ENTRIES, 0,
                     0xF8, fat_sectors, 32, 64, 0, total_sectors)
    boot[38] = 0x29
    boot[43:62] = b"NO NAME    FAT16   "
    boot[510:512] = b"\x55\xAA"
    fat = bytearray(fat_sectors * SECTOR)
    struct.pack_into("<HH", fat, 0, 0xFFF8, 0xFFFF)
    pieces = [(0, bytes(boot))]
    folder_clusters = (len(offsets) + 2) * 32 // cluster_bytes + 1 if in_folder else 0
    for i in range(folder_clusters):
        struct.pack_into("<H", fat, (2 + i) * 2, 3 + i if i + 1 < folder_clusters else 0xFFFF)
    parent = 2 if in_folder else 0
    listing = entry(".          ", 0x10, 2) + entry("..         ", 0x10, 0) if in_folder else b""
    for i, wanted in enumerate(offsets):
        at = max(wanted, data)
        cluster = 2 + (at - data + cluster_bytes - 1) // cluster_bytes
        struct.pack_into("<H", fat, cluster * 2, 0xFFFF)
        listing += entry("D%04d      " % i, 0x10, cluster)
        pieces.append((data + (cluster - 2) * cluster_bytes,
                       entry(".          ", 0x10, cluster) + entry("..         ", 0x10, parent) +
                       entry("X       COM", 0x20, 0) + entry("X       EXE", 0x20, 0)))
    pieces.append((SECTOR, bytes(fat)))
    root = data - root_sectors * SECTOR
    if in_folder:
        pieces += [(root, entry("P          ", 0x10, 2)), (data, listing)]
    else:
        pieces.append((root, listing))
    return pieces


def span(pieces, start, length):
    out = bytearray(length)
    for offset, data in pieces:
        lo, hi = max(offset, start), min(offset + len(data), start + length)
        if lo < hi:
            out[lo - start:hi - start] = data[lo - offset:hi - offset]
    return bytes(out)


def used_blocks(pieces, block):
    return sorted({b for offset, data in pieces if data
                   for b in range(offset // block, (offset + len(data) - 1) // block + 1)})


def write_raw(path, pieces, size):
    with open(path, "wb") as out:
        out.truncate(size)
        for offset, data in pieces:
            out.seek(offset)
            out.write(data)


def stream_vmdk(pieces, capacity, grain_sectors):
    grain_bytes = grain_sectors * SECTOR
    grains = (capacity + grain_sectors - 1) // grain_sectors
    tables = (grains + 511) // 512
    directory = 1
    table_sector = directory + (tables * 4 + 511) // 512
    image = bytearray((table_sector + tables * 4) * SECTOR)
    struct.pack_into("<4sIIQQ", image, 0, b"KDMV", 3, (1 << 16) | (1 << 17) | 1, capacity,
                     grain_sectors)
    struct.pack_into("<I", image, 44, 512)
    struct.pack_into("<Q", image, 56, directory)
    image[73:77] = b"\n \r\n"
    struct.pack_into("<H", image, 77, 1)
    for t in range(tables):
        struct.pack_into("<I", image, directory * SECTOR + t * 4, table_sector + t * 4)
    for grain in used_blocks(pieces, grain_bytes):
        start = grain * grain_bytes
        packed = zlib.compress(span(pieces, start, min(grain_bytes, capacity * SECTOR - start)), 9)
        marker = len(image) // SECTOR
        image += struct.pack("<QI", start // SECTOR, len(packed)) + packed
        image += bytes(-len(image) % SECTOR)
        struct.pack_into("<I", image, table_sector * SECTOR + grain * 4, marker)
    return bytes(image)


def compressed_qcow2(pieces, disk_bytes, cluster_bits):
    cluster = 1 << cluster_bits
    image = bytearray(1024 + cluster)
    struct.pack_into(">4sIQIIQIIQ", image, 0, b"QFI\xFB", 2, 0, 0, cluster_bits, disk_bytes, 0,
                     1, 512)
    struct.pack_into(">Q", image, 512, 1024)
    shift = 62 - (cluster_bits - 8)
    for index in used_blocks(pieces, cluster):
        start = index * cluster
        deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = deflate.compress(span(pieces, start, cluster)) + deflate.flush()
        host = len(image)
        extra = (host % 512 + len(packed) + 511) // 512 - 1
        image += packed
        struct.pack_into(">Q", image, 1024 + index * 8, (1 << 62) | (extra << shift) | host)
    return bytes(image)


def alternating(count, first, second, step):
    return [(first if i % 2 == 0 else second) + i // 2 * step for i in range(count)]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    path = lambda name: os.path.join(out, name)

    sectors = 256 * MIB // SECTOR
    disk = fat16_directories(sectors, 16, alternating(500, 64 * MIB, 128 * MIB, 8192), False)
    open(path("thrash.vmdk"), "wb").write(stream_vmdk(disk, sectors, 64 * MIB // SECTOR))
    write_raw(path("thrash-vmdk.img"), disk, 256 * MIB)

    disk = fat16_directories(16 * MIB // SECTOR, 2, alternating(4000, 2 * MIB, 4 * MIB, 1024),
                             True)
    open(path("thrash.qcow2"), "wb").write(compressed_qcow2(disk, 16 * MIB, 21))
    write_raw(path("thrash-qcow2.img"), disk, 16 * MIB)

    extent = 10 * MIB
    disk = fat16_directories(200 * extent // SECTOR, 64,
                             [k * extent + 5 * MIB for k in range(200)], False)
    folded = sorted({offset % extent: data for offset, data in disk}.items())
    open(path("extent.vmdk"), "wb").write(stream_vmdk(folded, extent // SECTOR,
                                                      64 * MIB // SECTOR))
    lines = "".join('RW %d SPARSE "extent.vmdk"\n' % (extent // SECTOR) for _ in range(200))
    open(path("extents.vmdk"), "w").write(
        '# Disk DescriptorFile\nversion=1\nCID=fffffffe\nparentCID=ffffffff\n'
        'createType="streamOptimized"\n' + lines)
    write_raw(path("extents.img"), disk, 200 * extent)

    sectors = 320 * MIB // SECTOR
    disk = fat16_directories(sectors, 16,
                             [(64 + i % 4 * 64) * MIB + i // 4 * 8192 for i in range(400)], False)
    open(path("spread.vmdk"), "wb").write(stream_vmdk(disk, sectors, 64 * MIB // SECTOR))
    write_raw(path("spread.img"), disk, 320 * MIB)


if __name__ == "__main__":
    main()
