#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The decoding benchmark's results as a table: for each picture our speed as a multiple of
# Wuffs' (rows written and decoder alone) and of giflib's, with the lowest and the median.
#
#   mode13_bench --benchmark_filter=GifDecode --benchmark_format=json > decode.json
#   bench/decode_table.py decode.json
import json
import statistics
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: decode_table.py RESULTS.json")
    with open(sys.argv[1]) as f:
        results = json.load(f)
    rows = {}
    for bench in results["benchmarks"]:
        if bench.get("run_type") == "aggregate" or "ratio_wuffs" not in bench:
            continue
        kind, _, picture = bench["name"].partition("/")
        entry = rows.setdefault(picture, {})
        if kind == "GifDecode":
            entry["rows"] = bench["ratio_wuffs"]
            entry["giflib"] = bench.get("ratio_giflib")
        elif kind == "GifDecodeNoRowIo":
            entry["alone"] = bench["ratio_wuffs"]
    print("| picture | × Wuffs, rows written | × Wuffs, decoder alone | × giflib |")
    print("|---|---|---|---|")
    for picture, entry in rows.items():
        cells = [entry.get(key) for key in ("rows", "alone", "giflib")]
        print("| %s | %s |" % (picture, " | ".join("%.2f" % c if c else "—" for c in cells)))
    for key, title in (("rows", "rows written"), ("alone", "decoder alone")):
        values = [entry[key] for entry in rows.values() if entry.get(key)]
        if values:
            print("\n%s: lowest %.2f (%s), median %.2f over %d pictures" % (
                title, min(values), min(rows, key=lambda p: rows[p].get(key) or 1e9),
                statistics.median(values), len(values)))


if __name__ == "__main__":
    main()
