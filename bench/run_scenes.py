#!/usr/bin/env python3
"""Times kinemap-report on the benchmark scenes, writes one CSV and the growth exponents.

    bench/run_scenes.py --report PROGRAM --scenes DIR --csv OUT [--reps N] [--threads T,...]
                        [--timeout S] [--mem MB] [--long S] [--label TEXT]

DIR holds the scenes of tools/make_bench_scenes.py and its scenes.csv. Every scene runs
`PROGRAM FILE --json OUT --timings` N times (default 5) in a row, each under `ulimit -v`
(--mem, default 8192 MB) and killed after --timeout seconds (default 60); a run longer
than --long seconds (default 20) is not repeated, and the row tells how many runs it
had. Wall time is taken around the child, the peak resident memory from the child's own
maximum resident set (/usr/bin/time -f %M). The counts come from the JSON and the phase times from the
--timings lines of the fastest run. A scene whose run times out, runs out of memory or
fails is recorded so ("timeout", "oom", "refused" when the program declines the work in
one line, "error") and the larger sizes of its family are recorded as "skipped".

--threads T,... runs every scene at each thread count with `--threads T` when the
program's --help offers that option; otherwise the program runs as it is, and the
threads column says 1.

Afterwards it prints, per family, the least-squares slope against log size, over the
scenes that ran, of log wall time (fastest), of log analysis time (the --timings phase,
without the process start that dominates the small scenes) and of log peak memory above
the program's floor (its peak on examples/cam-plate.mech), and the slope between the two
largest sizes alone.
"""

import argparse
import csv
import json
import math
import os
import resource
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

COLUMNS = ["scene", "family", "size", "threads", "reps", "status", "fastest_s", "median_s",
           "peak_mb", "elements", "pairs", "regions", "rings", "points", "records",
           "diagnostics", "analysis_s", "simulation_s", "json_s", "label", "note"]


TIME = "/usr/bin/time"


def limit_memory(mb):
    def apply():
        if mb > 0:
            limit = mb * 1024 * 1024
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def run_once(command, timeout, mem_mb):
    """One run: (status, seconds, peak MB, stderr text). status is ok, timeout, oom,
    refused or error.

    The peak is the program's own maximum resident set, from /usr/bin/time -f %M: a
    child's ru_maxrss also counts what its parent held before the exec, which for this
    Python process would put a floor of some 12 MB under every figure."""
    with tempfile.TemporaryDirectory() as scratch:
        peak_file = os.path.join(scratch, "peak")
        err_file = os.path.join(scratch, "stderr")
        full = [TIME, "-q", "-f", "%M", "-o", peak_file] + command
        with open(err_file, "wb") as err:
            start = time.perf_counter()
            child = subprocess.Popen(full, stdout=subprocess.DEVNULL, stderr=err,
                                     start_new_session=True,
                                     preexec_fn=limit_memory(mem_mb))
            # A timer kills the run, so that the wait below blocks: Popen.wait with a
            # timeout polls at growing intervals (up to 50 ms), which would round every
            # time up to the next poll.
            timed_out = threading.Event()

            def kill():
                timed_out.set()
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            timer = threading.Timer(timeout, kill)
            timer.start()
            child.wait()
            seconds = time.perf_counter() - start
            timer.cancel()
        with open(err_file, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        peak = 0.0
        if os.path.exists(peak_file):
            with open(peak_file) as f:
                for line in f:
                    line = line.strip()
                    if line.isdigit():
                        peak = int(line) / 1024.0
    status = child.returncode
    if timed_out.is_set():
        return "timeout", seconds, peak, text
    if status == 0:
        return "ok", seconds, peak, text
    lowered = text.lower()
    if "bad_alloc" in lowered or "out of memory" in lowered or "cannot allocate" in lowered:
        return "oom", seconds, peak, text
    # Status 1 is the program's one line for a file it will not analyse, here work past
    # its limits.
    if status == 1:
        return "refused", seconds, peak, text
    return "error", seconds, peak, text


def timings(text):
    """The phase times of --timings ("analysis: 0.0123 s" lines)."""
    out = {}
    for line in text.splitlines():
        name, sep, rest = line.partition(": ")
        if sep and rest.endswith(" s"):
            try:
                out[name.strip()] = float(rest[:-2])
            except ValueError:
                pass
    return out


def json_counts(path):
    with open(path) as f:
        doc = json.load(f)
    regions = rings = points = 0
    for pair in doc.get("pairs", []):
        for region in pair.get("freeRegions", []):
            regions += 1
            rings += len(region)
            points += sum(len(ring) for ring in region)
    return {"pairs": len(doc.get("pairs", [])), "regions": regions, "rings": rings,
            "points": points, "records": len(doc.get("trace", [])),
            "diagnostics": len(doc.get("diagnostics", []))}


def fit(sizes, values):
    """Least-squares slope of log value against log size; None below two sizes."""
    pts = [(math.log(s), math.log(v)) for s, v in zip(sizes, values) if s > 0 and v > 0]
    if len(pts) < 2:
        return None
    mx = sum(p[0] for p in pts) / len(pts)
    my = sum(p[1] for p in pts) / len(pts)
    sxx = sum((p[0] - mx) ** 2 for p in pts)
    if sxx == 0.0:
        return None
    return sum((p[0] - mx) * (p[1] - my) for p in pts) / sxx


def exponent_text(value):
    return "n/a" if value is None else "N^%.2f" % value


def summarise(rows, floor_mb, out):
    """The growth exponents per family and thread count, as lines: of the wall time
    (fastest), of the analysis phase alone (which leaves out the process start of some
    milliseconds that dominates the small scenes), and of the peak memory above the
    program's floor (its peak on a mechanism of a few elements)."""
    lines = []
    keys = []
    for r in rows:
        key = (r["family"], r["threads"])
        if key not in keys:
            keys.append(key)
    for family, threads in keys:
        mine = [r for r in rows if r["family"] == family and r["threads"] == threads]
        ok = sorted((r for r in mine if r["status"] == "ok"), key=lambda r: int(r["size"]))
        sizes = [int(r["size"]) for r in ok]
        series = {
            "time": [float(r["fastest_s"]) for r in ok],
            "analysis": [float(r["analysis_s"] or 0.0) for r in ok],
            "memory": [float(r["peak_mb"]) - floor_mb for r in ok],
        }
        parts = []
        for name, values in series.items():
            parts.append("%s ~ %s (largest two: %s)" % (
                name, exponent_text(fit(sizes, values)),
                exponent_text(fit(sizes[-2:], values[-2:]))))
        stopped = [r for r in mine if r["status"] not in ("ok", "skipped")]
        tail = "; %s at size %s" % (stopped[0]["status"], stopped[0]["size"]) if stopped else ""
        lines.append("%s (threads %s, sizes %s): %s%s"
                     % (family, threads, ",".join(str(s) for s in sizes), ", ".join(parts),
                        tail))
    for line in lines:
        print(line, file=out)
    return lines


def floor_memory(report, mem_mb):
    """The program's peak memory on the smallest example, fewest of three runs (MB)."""
    here = os.path.dirname(os.path.abspath(__file__))
    example = os.path.join(here, "..", "examples", "cam-plate.mech")
    with tempfile.TemporaryDirectory() as scratch:
        command = [report, example, "--json", os.path.join(scratch, "r.json")]
        peaks = [run_once(command, 60.0, mem_mb)[2] for _ in range(3)]
    return min(peaks)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    ap.add_argument("--report", required=True, help="the kinemap-report program")
    ap.add_argument("--scenes", required=True, help="directory of scenes with scenes.csv")
    ap.add_argument("--csv", required=True, help="the CSV to write")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--threads", default="", help="comma-separated thread counts")
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("--mem", type=int, default=8192, help="memory limit in MB (0: none)")
    ap.add_argument("--long", type=float, default=20.0,
                    help="a run longer than this many seconds is not repeated")
    ap.add_argument("--label", default="", help="text for the label column")
    args = ap.parse_args(argv)
    if args.reps < 1:
        ap.error("--reps must be at least 1")
    if not os.access(TIME, os.X_OK):
        sys.exit("run_scenes.py: %s is missing (Debian package time); it measures the "
                 "peak memory" % TIME)

    help_text = subprocess.run([args.report, "--help"], capture_output=True,
                               text=True).stdout
    wanted = [t for t in args.threads.split(",") if t]
    if wanted and "--threads" not in help_text:
        print("note: %s has no --threads option; running it as it is" % args.report,
              file=sys.stderr)
        wanted = []
    thread_counts = wanted or [None]

    with open(os.path.join(args.scenes, "scenes.csv")) as f:
        scenes = list(csv.DictReader(f))

    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        out_json = os.path.join(scratch, "report.json")
        for threads in thread_counts:
            stopped = set()
            for scene in scenes:
                row = {c: "" for c in COLUMNS}
                row.update(scene=scene["scene"], family=scene["family"], size=scene["size"],
                           elements=scene.get("elements", ""),
                           threads=threads if threads else "1", label=args.label)
                rows.append(row)
                if scene["family"] in stopped:
                    row.update(status="skipped", reps=0)
                    continue
                command = [args.report, os.path.join(args.scenes, scene["file"]), "--json",
                           out_json, "--timings"]
                if threads:
                    command += ["--threads", threads]
                runs = []
                status, text = "ok", ""
                for _ in range(args.reps):
                    status, seconds, peak, text = run_once(command, args.timeout, args.mem)
                    if status != "ok":
                        break
                    runs.append((seconds, peak, timings(text)))
                    if seconds > args.long:
                        break
                if status != "ok":
                    row.update(status=status, reps=len(runs))
                    stopped.add(scene["family"])
                    last = text.strip().splitlines()[-1:] if text.strip() else ["(no output)"]
                    # The program's message without the file name (a scratch path).
                    message = last[0].split(": ", 1)[-1] if status != "timeout" else \
                        "killed after %g s" % args.timeout
                    at = " at %.0f MB" % peak if peak > 0 else ""
                    row["note"] = "%s after %.2f s%s: %s" % (
                        status, seconds, at, message.replace(",", ";")[:200])
                    print("%-16s %s" % (scene["scene"], row["note"]))
                    sys.stdout.flush()
                    continue
                fastest = min(runs, key=lambda r: r[0])
                row.update(status="ok", reps=len(runs), fastest_s="%.6f" % fastest[0],
                           median_s="%.6f" % statistics.median(r[0] for r in runs),
                           peak_mb="%.1f" % max(r[1] for r in runs))
                row.update({k: str(v) for k, v in json_counts(out_json).items()})
                phases = fastest[2]
                for column, name in (("analysis_s", "analysis"),
                                     ("simulation_s", "simulation"), ("json_s", "the JSON")):
                    if name in phases:
                        row[column] = "%.6f" % phases[name]
                print("%-16s threads %-3s %d runs  fastest %9.4f s  median %9.4f s  "
                      "peak %8.1f MB  regions %s points %s"
                      % (scene["scene"], row["threads"], len(runs), fastest[0],
                         float(row["median_s"]), float(row["peak_mb"]), row["regions"],
                         row["points"]))
                sys.stdout.flush()

    os.makedirs(os.path.dirname(os.path.abspath(args.csv)), exist_ok=True)
    with open(args.csv, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=COLUMNS)
        writer.writeheader()
        writer.writerows(rows)
    print("wrote %s (%d rows)" % (args.csv, len(rows)))
    floor = floor_memory(args.report, args.mem)
    print("growth exponents (least-squares slope of the log against log size; memory "
          "above the program's floor of %.1f MB):" % floor)
    summarise(rows, floor, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
