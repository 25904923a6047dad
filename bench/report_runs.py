#!/usr/bin/env python3
"""What --measure adds to whole kinemap-report runs, per bundled example, as CSV.

    bench/report_runs.py PROGRAM [N]

Runs `PROGRAM FILE --json OUT` and `PROGRAM FILE --measure --json OUT` N times each
(default 21, interleaved, after one untimed run of each), OUT a file in a scratch
directory so that the JSON goes through its temporary file as it does for a user, and
prints the fastest and median wall time in milliseconds and what --measure adds in
percent. The process start (about a millisecond) is part of every run.
"""

import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    here = os.path.dirname(os.path.abspath(__file__))
    examples = sorted(glob.glob(os.path.join(here, "..", "examples", "*.mech")))
    print("scene,runs,base_fastest_ms,base_median_ms,measured_fastest_ms,"
          "measured_median_ms,added_fastest_pct,added_median_pct")
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "report.json")
        for example in examples:
            commands = ([program, example, "--json", out],
                        [program, example, "--measure", "--json", out])
            times = ([], [])
            for i in range(runs + 1):
                for command, kept in zip(commands, times):
                    start = time.perf_counter()
                    subprocess.run(command, stderr=subprocess.DEVNULL, check=True)
                    if i > 0:
                        kept.append(1000.0 * (time.perf_counter() - start))
            base, measured = times
            bf, bm = min(base), statistics.median(base)
            mf, mm = min(measured), statistics.median(measured)
            print(f"{os.path.basename(example)},{runs},{bf:.2f},{bm:.2f},{mf:.2f},{mm:.2f},"
                  f"{100 * (mf - bf) / bf:.1f},{100 * (mm - bm) / bm:.1f}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
