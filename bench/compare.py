#!/usr/bin/env python3
"""Times command A against command B in alternation and reports medians and their ratio.

  compare.py NAME --a CMD --b CMD [--cwd DIR] [--rounds N] [--warmup N] [--entries-a N]
             [--entries-b N] [--prepare CMD] [--json FILE] [--cpu] [--direct]

Each round runs A then B (the order flips every round, so neither always runs on a cache the
other warmed). Commands are /bin/sh command lines. The ratio reported is the median of the
per-round ratios A/B, next to the ratio of the medians. With --entries-a/--entries-b the ratio
is of time per entry instead. Peak memory comes from `/usr/bin/time -v`, one extra run each.
With --prepare, CMD runs untimed before every run of either side (to evict a file's pages).
With --cpu the ratios are of CPU time (user + system) instead of wall time. With --direct a
command is split into words and run without a shell, its standard output going to /dev/null:
for runs of a millisecond, where the shell's own start would be a third of what is timed.
"""

import argparse
import json
import os
import re
import shlex
import statistics
import subprocess
import sys
import time


def argv_of(command, direct):
    return shlex.split(command) if direct else ["/bin/sh", "-c", command]


def run_once(command, cwd, prepare=None, direct=False):
    if prepare:
        subprocess.run(["/bin/sh", "-c", prepare], cwd=cwd, check=True)
    start = time.perf_counter()
    process = subprocess.Popen(argv_of(command, direct), cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL if direct else None)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"compare.py: exit status {process.returncode}: {command}")
    return wall, usage.ru_utime, usage.ru_stime


def peak_memory_kib(command, cwd, prepare=None, direct=False):
    if prepare:
        subprocess.run(["/bin/sh", "-c", prepare], cwd=cwd, check=True)
    result = subprocess.run(["/usr/bin/time", "-v"] + argv_of(command, direct), cwd=cwd,
                            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            stdout=subprocess.DEVNULL if direct else None, check=True)
    found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr)
    return int(found.group(1)) if found else -1


def summary(samples):
    walls = [s[0] for s in samples]
    return {
        "median_s": statistics.median(walls),
        "min_s": min(walls),
        "max_s": max(walls),
        "user_s": statistics.median(s[1] for s in samples),
        "sys_s": statistics.median(s[2] for s in samples),
        "runs": len(walls),
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("name")
    parser.add_argument("--a", required=True)
    parser.add_argument("--b", required=True)
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=2)
    parser.add_argument("--entries-a", type=int, default=0)
    parser.add_argument("--entries-b", type=int, default=0)
    parser.add_argument("--target", default="")
    parser.add_argument("--json", default=None)
    parser.add_argument("--prepare", default=None)
    parser.add_argument("--cpu", action="store_true")
    parser.add_argument("--direct", action="store_true")
    args = parser.parse_args()

    for _ in range(args.warmup):
        run_once(args.a, args.cwd, args.prepare, args.direct)
        run_once(args.b, args.cwd, args.prepare, args.direct)
    a_samples, b_samples = [], []
    for round_number in range(args.rounds):
        order = [(args.a, a_samples), (args.b, b_samples)]
        if round_number % 2:
            order.reverse()
        for command, samples in order:
            samples.append(run_once(command, args.cwd, args.prepare, args.direct))

    per_a = args.entries_a or 1
    per_b = args.entries_b or 1
    # What a ratio compares: wall time, or with --cpu user + system time.
    measure = (lambda s: s[1] + s[2]) if args.cpu else (lambda s: s[0])
    ratios = [(measure(a) / per_a) / (measure(b) / per_b) for a, b in zip(a_samples, b_samples)]
    peak_a = peak_memory_kib(args.a, args.cwd, args.prepare, args.direct)
    peak_b = peak_memory_kib(args.b, args.cwd, args.prepare, args.direct)
    result = {
        "name": args.name,
        "a": {"command": args.a, **summary(a_samples), "peak_kib": peak_a},
        "b": {"command": args.b, **summary(b_samples), "peak_kib": peak_b},
        "per_entry": bool(args.entries_a),
        "ratio_of": "cpu" if args.cpu else "wall",
        "ratio_median_of_rounds": statistics.median(ratios),
        "ratio_of_medians": (statistics.median(measure(s) for s in a_samples) / per_a)
        / (statistics.median(measure(s) for s in b_samples) / per_b),
        "target": args.target,
    }
    if args.entries_a:
        result["a"]["per_entry_us"] = result["a"]["median_s"] / per_a * 1e6
        result["b"]["per_entry_us"] = result["b"]["median_s"] / per_b * 1e6

    a, b = result["a"], result["b"]
    print(f"{args.name}")
    for label, side in (("A", a), ("B", b)):
        extra = f"  {side['per_entry_us']:.3f} us/entry" if "per_entry_us" in side else ""
        print(f"  {label}: {side['median_s'] * 1000:9.2f} ms median "
              f"(min {side['min_s'] * 1000:.2f}, max {side['max_s'] * 1000:.2f}; "
              f"user {side['user_s'] * 1000:.2f}, sys {side['sys_s'] * 1000:.2f}; "
              f"peak {side['peak_kib'] / 1024:.1f} MiB){extra}  {side['command']}")
    print(f"  ratio A/B ({result['ratio_of']}): {result['ratio_median_of_rounds']:.3f}"
          f" (median of {args.rounds} rounds;"
          f" ratio of medians {result['ratio_of_medians']:.3f})  target {args.target}")
    if args.json:
        with open(args.json, "a") as handle:
            handle.write(json.dumps(result) + "\n")


if __name__ == "__main__":
    main()
