#!/usr/bin/env python3
"""Turns Google Benchmark JSON reports into one CSV.

    bench/micro_csv.py OUT.csv BINARY=REPORT.json ...

One row per benchmark entry (the aggregates of a run with --benchmark_repetitions and
--benchmark_report_aggregates_only: mean, median, stddev, cv), with the binary's name
first and every counter that any entry has as a column of its own, empty where an entry
has none. (Google Benchmark's own CSV output refuses benchmarks whose counters differ.)
"""

import csv
import json
import sys

FIXED = ["name", "run_name", "aggregate_name", "repetitions", "iterations", "real_time",
         "cpu_time", "time_unit"]
# Members of an entry that are not counters.
NOT_COUNTERS = set(FIXED) | {"family_index", "per_family_instance_index", "run_type",
                             "repetition_index", "threads", "aggregate_unit", "label",
                             "error_occurred", "error_message"}


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    rows, counters = [], []
    context = {}
    for item in argv[1:]:
        binary, _, path = item.partition("=")
        with open(path) as f:
            doc = json.load(f)
        context = doc.get("context", context)
        for entry in doc.get("benchmarks", []):
            row = {"binary": binary}
            for key, value in entry.items():
                if key in FIXED:
                    row[key] = value
                elif key not in NOT_COUNTERS and isinstance(value, (int, float)):
                    row[key] = value
                    if key not in counters:
                        counters.append(key)
            rows.append(row)
    with open(argv[0], "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=["binary"] + FIXED + counters, restval="")
        writer.writeheader()
        writer.writerows(rows)
    load = context.get("load_avg", [])
    print("wrote %s (%d rows; load average during the last binary %s)"
          % (argv[0], len(rows), ", ".join("%.2f" % v for v in load) or "unknown"))


if __name__ == "__main__":
    main(sys.argv[1:])
