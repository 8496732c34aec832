#!/usr/bin/env python3
"""Generates the benchmark inputs: the same names, sizes and dates for the same seed.

  gen.py tree SEED DIR [--dirs N] [--files N] [--depth N] [--pairs N]
      a tree of N directories (root not counted) up to --depth levels below DIR holding
      --files files, --pairs of them COM/EXE twins, names in mixed case
  gen.py flat SEED DIR --pairs N
      one directory holding N COM/EXE twins and nothing else
  gen.py chains SEED DIR [--dirs N] [--depth N] [--files N] [--pairs N]
      N/depth chains of directories, each --depth levels deep, --files spread evenly
  gen.py zips SEED DIR [--archives N] [--files N] [--pairs N]
      N ZIP archives of --files entries each (in a few folders), --pairs of the archives
      holding one COM/EXE pair each

Every name is a valid 8.3 name, unique in its directory whatever its case, so the program
sees exactly the files `find` sees. Sizes are set with truncate (no data written) and the dates
of files and directories with utime, all drawn from the seed. DIR must not exist yet; DIR.done
is written last, so a half-built tree is never taken for a finished one.
"""

import argparse
import os
import random
import sys
import time
import zipfile

NAME_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789_-"
PLAIN_EXTENSIONS = ["txt", "dat", "doc", "c", "h", "obj", "bat", "sys", "ini", "hlp", "ovl",
                    "bin", "lib", "cfg", ""]
# Names DOS and mtools take for devices, whatever the extension.
DEVICE_NAMES = {"con", "prn", "aux", "nul", "clock$"} | {f"com{i}" for i in range(1, 10)} | {
    f"lpt{i}" for i in range(1, 10)}
# 1985-01-01 .. 2020-12-31, even seconds, so every date lands inside the DOS range.
FIRST_TIME = 473385600
LAST_TIME = 1609372800


def mixed_case(rng, text):
    choice = rng.random()
    if choice < 0.35:
        return text.upper()
    if choice < 0.7:
        return text.lower()
    if choice < 0.85:
        return text.capitalize()
    return "".join(c.upper() if rng.random() < 0.5 else c for c in text)


def base_name(rng):
    length = rng.randint(3, 8)
    return rng.choice("abcdefghijklmnopqrstuvwxyz") + "".join(
        rng.choice(NAME_CHARS) for _ in range(length - 1))


class namespace:
    """The names of one directory, kept unique ignoring case."""

    def __init__(self):
        self.taken = set()

    def claim(self, name):
        key = name.lower()
        if key in self.taken:
            return False
        self.taken.add(key)
        return True


def size_of(rng):
    # Mostly small files, a few larger ones: what a DOS tree holds, and cheap to put on an image.
    if rng.random() < 0.02:
        return rng.randint(8192, 60000)
    return int(rng.expovariate(1 / 900)) % 8192


def make_file(path, rng):
    with open(path, "wb") as handle:
        handle.truncate(size_of(rng))
    stamp = rng.randrange(FIRST_TIME, LAST_TIME) & ~1
    os.utime(path, (stamp, stamp))


def take_name(rng, names, extension):
    """A fresh name; a COM or EXE name keeps its twin's name free too, so lone ones stay lone."""
    while True:
        base = base_name(rng)
        if base in DEVICE_NAMES:
            continue
        if extension in ("com", "exe"):
            if names.claim(base + ".com") and names.claim(base + ".exe"):
                return base, base + "." + extension
            continue
        name = base + ("." + extension if extension else "")
        if names.claim(name):
            return base, name


def build_directories(rng, root, count, depth):
    """Returns [(path, level)] with the root first; parents are always listed before children."""
    directories = [(root, 0)]
    names = {root: namespace()}
    while len(directories) <= count:
        parent, level = rng.choice(directories)
        if level >= depth:
            continue
        extension = "dir" if rng.random() < 0.05 else ""
        _, name = take_name(rng, names[parent], extension)
        path = os.path.join(parent, mixed_case(rng, name))
        os.mkdir(path)
        names[path] = namespace()
        directories.append((path, level + 1))
    return directories, names


def build_tree(args):
    rng = random.Random(args.seed)
    os.makedirs(args.dir)
    directories, names = build_directories(rng, args.dir, args.dirs, args.depth)
    # Each file goes into a directory drawn with a skewed weight: some directories are big.
    weights = [rng.paretovariate(1.5) for _ in directories]
    slots = args.files - args.pairs  # a pair fills one slot with two files
    homes = rng.choices(range(len(directories)), weights=weights, k=slots)
    pair_slots = set(rng.sample(range(slots), args.pairs))
    placed = 0
    for slot, index in enumerate(homes):
        path = directories[index][0]
        space = names[path]
        if slot in pair_slots:
            base, _ = take_name(rng, space, "com")
            for extension in ("com", "exe"):
                make_file(os.path.join(path, mixed_case(rng, base + "." + extension)), rng)
            placed += 2
            continue
        draw = rng.random()
        # A few lone COM and lone EXE files, so that probes also miss.
        extension = "com" if draw < 0.005 else "exe" if draw < 0.01 else rng.choice(PLAIN_EXTENSIONS)
        _, name = take_name(rng, space, extension)
        make_file(os.path.join(path, mixed_case(rng, name)), rng)
        placed += 1
    date_directories(rng, [path for path, _ in directories])
    return placed, args.pairs


def date_directories(rng, paths):
    """Dates every directory from the seed, once nothing more is created in it."""
    for path in paths:
        stamp = rng.randrange(FIRST_TIME, LAST_TIME) & ~1
        os.utime(path, (stamp, stamp))


def build_flat(args):
    rng = random.Random(args.seed)
    os.makedirs(args.dir)
    space = namespace()
    for _ in range(args.pairs):
        base, _ = take_name(rng, space, "com")
        for extension in ("com", "exe"):
            make_file(os.path.join(args.dir, mixed_case(rng, base + "." + extension)), rng)
    date_directories(rng, [args.dir])
    return 2 * args.pairs, args.pairs


def build_chains(args):
    """Deep and narrow: each chain is one directory per level, every directory as full."""
    rng = random.Random(args.seed)
    os.makedirs(args.dir)
    directories = []
    names = {args.dir: namespace()}
    # Names of one or two characters, so that 40 levels still fit the 112-character paths.
    for chain in range(max(1, args.dirs // args.depth)):
        parent = args.dir
        for level in range(args.depth):
            name = NAME_CHARS[chain % 26] + NAME_CHARS[chain // 26] if level == 0 else "d"
            path = os.path.join(parent, mixed_case(rng, name))
            os.mkdir(path)
            names[path] = namespace()
            directories.append(path)
            parent = path
    pair_slots = set(rng.sample(range(args.files - args.pairs), args.pairs))
    placed = 0
    for slot in range(args.files - args.pairs):
        path = directories[slot % len(directories)]
        if slot in pair_slots:
            base, _ = take_name(rng, names[path], "com")
            for extension in ("com", "exe"):
                make_file(os.path.join(path, mixed_case(rng, base + "." + extension)), rng)
            placed += 2
            continue
        _, name = take_name(rng, names[path], rng.choice(PLAIN_EXTENSIONS))
        make_file(os.path.join(path, mixed_case(rng, name)), rng)
        placed += 1
    date_directories(rng, directories)
    return placed, args.pairs


def archive_members(rng, entries, with_pair):
    """The names of one archive: files in the root and in a few folders, 8.3 and unique."""
    folders = [""] + [mixed_case(rng, take_name(rng, namespace(), "")[1]) + "/"
                      for _ in range(rng.randint(1, 4))]
    spaces = {folder: namespace() for folder in folders}
    members = []
    if with_pair:
        folder = rng.choice(folders)
        base, _ = take_name(rng, spaces[folder], "com")
        members += [folder + mixed_case(rng, base + "." + ext) for ext in ("com", "exe")]
    while len(members) < entries:
        folder = rng.choice(folders)
        draw = rng.random()
        extension = "com" if draw < 0.01 else "exe" if draw < 0.03 else rng.choice(PLAIN_EXTENSIONS)
        members.append(folder + take_name(rng, spaces[folder], extension)[1])
    return members


def build_zips(args):
    """A collection of small archives, as a DOS software archive holds them."""
    rng = random.Random(args.seed)
    os.makedirs(args.dir)
    with_pairs = set(rng.sample(range(args.archives), args.pairs))
    for number in range(args.archives):
        path = os.path.join(args.dir, f"a{number:05d}.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
            for name in archive_members(rng, args.files, number in with_pairs):
                stamp = time.gmtime(rng.randrange(FIRST_TIME, LAST_TIME))
                info = zipfile.ZipInfo(name, date_time=stamp[:6])
                archive.writestr(info, bytes(rng.randint(0, 64)))
    return args.archives * args.files, args.pairs


def build_stems(args):
    """One directory of long names, every one seen under an alias: `pairs` COM/EXE pairs whose
    names fall into `stems` stems of six characters, alike in their first four (one stem, a
    hundred, or as many as there are pairs)."""
    os.makedirs(args.dir)
    for number in range(args.pairs):
        if args.stems >= args.pairs:
            base = f"{number:06d} long name"
        else:
            base = f"abcd{number % args.stems:02d} long name {number:06d}"
        for extension in ("com", "exe"):
            open(os.path.join(args.dir, base + "." + extension), "w").close()
    return 2 * args.pairs, args.pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("kind", choices=["tree", "flat", "chains", "zips", "stems"])
    parser.add_argument("seed", type=int)
    parser.add_argument("dir")
    parser.add_argument("--dirs", type=int, default=2000)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--depth", type=int, default=6)
    parser.add_argument("--pairs", type=int, default=1000)
    parser.add_argument("--archives", type=int, default=1000)
    parser.add_argument("--stems", type=int, default=1)
    args = parser.parse_args()
    if os.path.exists(args.dir):
        sys.exit(f"gen.py: {args.dir} exists already")
    build = {"tree": build_tree, "flat": build_flat, "chains": build_chains,
             "zips": build_zips, "stems": build_stems}[args.kind]
    files, pairs = build(args)
    with open(args.dir + ".done", "w") as handle:
        handle.write(f"{files} files, {pairs} pairs\n")
    print(f"{args.dir}: {files} files, {pairs} pairs")


if __name__ == "__main__":
    main()
