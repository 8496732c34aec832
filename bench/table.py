#!/usr/bin/env python3
"""Prints the results compare.py appended to FILE as a Markdown table.

  table.py FILE
"""

import json
import sys


def milliseconds(side):
    if "per_entry_us" in side:
        return f"{side['median_s'] * 1000:.1f} ms ({side['per_entry_us']:.2f} us/entry)"
    return f"{side['median_s'] * 1000:.1f} ms"


def cpu(side):
    milliseconds = (side['user_s'] + side['sys_s']) * 1000
    return f"{milliseconds:.2f}" if milliseconds < 10 else f"{milliseconds:.0f}"


def main():
    rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    print("| comparison | A (median) | B (median) | ratio A/B | target | CPU A / B | peak A / B |")
    print("|---|---|---|---|---|---|---|")
    for row in rows:
        a, b = row["a"], row["b"]
        # A ratio of CPU times is marked as one.
        of_cpu = " (CPU)" if row.get("ratio_of") == "cpu" else ""
        print(f"| {row['name']} | {milliseconds(a)} | {milliseconds(b)} | "
              f"{row['ratio_median_of_rounds']:.2f}{of_cpu} | {row['target']} | "
              f"{cpu(a)} / {cpu(b)} ms | "
              f"{a['peak_kib'] / 1024:.1f} / {b['peak_kib'] / 1024:.1f} MiB |")
    print()
    for row in rows:
        print(f"- {row['name']}:")
        print(f"  - A: `{row['a']['command']}`")
        print(f"  - B: `{row['b']['command']}`")


if __name__ == "__main__":
    main()
