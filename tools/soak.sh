#!/usr/bin/env bash
# Soak run of the analysis: seeded random mechanisms through kinemap-report --verify.
#
#   tools/soak.sh [--seed S] [--count N] [--verify V] [--jobs J] [--build DIR]
#                 [--report FILE] [--keep DIR] [--family F[,F...]] [--kind K[,K...]]
#                 [--timeout SECONDS] [--mem MB] [--work DIR]
#
# Generates N mechanisms with tools/random_mechanisms.py (seed S, default 1; N default
# 200), runs `kinemap-report FILE --verify V --json OUT` on each, J at a time (default:
# the processor count), each under `timeout` (default 60 s) and a virtual memory limit
# (default 4096 MB; 0 for none; never applied to a sanitizer build, whose shadow memory
# needs a huge address space), and prints a summary: mechanisms run, with
# disagreements of the free space or of the readouts with placing the parts (and the
# total disagreement count), nonplanar (the line "nonplanar" on
# standard output), bad-file errors (status 1), crashes (any other status or a
# signal), timeouts, total wall time, and the same counts per family and per pair
# kind; then the failing files, which --keep DIR also copies there (with their
# standard error). --verify 0 runs without --verify (only status, crashes, timeouts and
# nonplanar count).
#
# The program is build/release/src/app/kinemap-report unless --report names one;
# --build DIR configures and builds a Release tree in DIR and uses its program.
# --work DIR keeps every file, report and log there (default: a temporary directory,
# removed at the end). Exit status: 0 when nothing failed, 1 when anything did, 2 on a
# usage or set-up error.

set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# One mechanism: run the program on it under the limits and record the status and the
# wall time in FILE.status ("status seconds").
if [[ ${1:-} == --run-one ]]; then
    file=$2 report=$3 verify=$4 limit=$5 mem=$6
    base=${file%.mech}
    args=("$file" --json "$base.json")
    if [[ $verify != 0 ]]; then args+=(--verify "$verify"); fi
    start=$(date +%s%N)
    # The outer braces take the shell's own "Segmentation fault" notice off the
    # terminal; the status says it.
    {
        (
            if [[ $mem != 0 ]]; then ulimit -v $((mem * 1024)); fi
            exec timeout --foreground -k 5 "$limit" "$report" "${args[@]}"
        ) >"$base.stdout" 2>"$base.stderr" </dev/null
    } 2>/dev/null
    status=$?
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    printf '%d %d.%03d\n' "$status" $((ms / 1000)) $((ms % 1000)) >"$base.status"
    exit 0
fi

usage() {
    sed -n '3,7p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

seed=1 count=200 verify=2000 jobs=$(nproc 2>/dev/null || echo 4)
build="" report="" keep="" family="" kind="" limit=60 mem=4096 work=""
while [[ $# -gt 0 ]]; do
    if [[ $1 == --* && $1 != --help && $# -lt 2 ]]; then
        echo "soak.sh: $1 needs a value" >&2
        usage
    fi
    case $1 in
        --seed) seed=$2; shift 2 ;;
        --count) count=$2; shift 2 ;;
        --verify) verify=$2; shift 2 ;;
        --jobs) jobs=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --report) report=$2; shift 2 ;;
        --keep) keep=$2; shift 2 ;;
        --family) family=$2; shift 2 ;;
        --kind) kind=$2; shift 2 ;;
        --timeout) limit=$2; shift 2 ;;
        --mem) mem=$2; shift 2 ;;
        --work) work=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "soak.sh: unknown argument '$1'" >&2; usage ;;
    esac
done
for n in "$seed" "$count" "$verify" "$jobs" "$limit" "$mem"; do
    if ! [[ $n =~ ^[0-9]+$ ]]; then
        echo "soak.sh: '$n' is not a non-negative integer" >&2
        exit 2
    fi
done

if [[ -n $build ]]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINEMAP_TESTS=OFF \
        -DKINEMAP_DISPLAY=OFF >/dev/null || exit 2
    ninja -C "$build" kinemap-report >/dev/null || exit 2
    report=$build/src/app/kinemap-report
fi
report=${report:-$here/build/release/src/app/kinemap-report}
if [[ ! -x $report ]]; then
    echo "soak.sh: no program at $report (build it, or give --build DIR or --report FILE)" >&2
    exit 2
fi
report=$(cd "$(dirname "$report")" && pwd)/$(basename "$report")
# g++ links the AddressSanitizer runtime as a shared library, clang++ into the program.
if ldd "$report" 2>/dev/null | grep -q libasan || grep -qa __asan_init "$report"; then
    mem=0
fi
# Sanitizer reports must not pass for the bad-file status 1.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}exitcode=86"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}exitcode=86:print_stacktrace=1"

if [[ -n $work ]]; then
    mkdir -p "$work" || exit 2
    rm -f "$work"/mech/*
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/kinemap-soak.XXXXXX") || exit 2
    trap 'rm -rf "$work"' EXIT
fi

began=$(date +%s.%N)
gen=(python3 "$here/tools/random_mechanisms.py" --seed "$seed" --count "$count"
     --out "$work/mech" --jobs "$jobs")
if [[ -n $family ]]; then gen+=(--family "$family"); fi
if [[ -n $kind ]]; then gen+=(--kind "$kind"); fi
"${gen[@]}" || { echo "soak.sh: the generator failed" >&2; exit 2; }
generated=$(date +%s.%N)

find "$work/mech" -name '*.mech' -print0 | sort -z |
    xargs -0 -P "$jobs" -I{} "${BASH_SOURCE[0]}" --run-one {} "$report" "$verify" \
        "$limit" "$mem"
finished=$(date +%s.%N)

python3 - "$work/mech" "$keep" "$began" "$generated" "$finished" "$report" "$seed" \
    "$verify" <<'EOF'
import glob, json, os, shutil, sys

mech_dir, keep, began, generated, finished, report, seed, verify = sys.argv[1:]
began, generated, finished = float(began), float(generated), float(finished)
COLUMNS = ["run", "disagree", "samples", "nonplanar", "bad", "crash", "timeout"]


def kind_of(parts, pair):
    def name(p):
        if p["rotating"]:
            return "rot"
        d = p["direction"]
        return "tx" if d[0] == 1.0 else "ty" if d[1] == 1.0 else "t4"
    return name(parts[pair["first"]]) + name(parts[pair["second"]])


tables = {"family": {}, "kind": {}, "pair kind": {}}
total = dict.fromkeys(COLUMNS, 0)
failures = []
slowest = (0.0, "")
for path in sorted(glob.glob(os.path.join(mech_dir, "*.mech"))):
    base = path[:-5]
    stem = os.path.basename(base)
    index, kind, family = stem.split("-", 2)
    try:
        with open(base + ".status") as f:
            status, seconds = f.read().split()
        status, seconds = int(status), float(seconds)
    except (OSError, ValueError):
        status, seconds = -1, 0.0
    slowest = max(slowest, (seconds, stem))
    with open(base + ".stdout", errors="replace") as f:
        nonplanar = sum(1 for line in f if line.strip() == "nonplanar")
    row = dict.fromkeys(COLUMNS, 0)
    row["run"] = 1
    pair_rows = []
    what = []
    if status in (124, 137):
        row["timeout"] = 1
        what.append("timeout")
    elif status == 1:
        row["bad"] = 1
        what.append("bad file")
    elif status not in (0, 2):
        row["crash"] = 1
        what.append("crash (status %d)" % status)
    if nonplanar:
        row["nonplanar"] = 1
        what.append("nonplanar x%d" % nonplanar)
    if status in (0, 2):
        try:
            with open(base + ".json") as f:
                doc = json.load(f)
            for pair in doc["pairs"]:
                v = pair.get("verification") or {}
                n = int(v.get("disagreements", 0))
                n += int((v.get("measures") or {}).get("disagreements", 0))
                pair_rows.append((kind_of(doc["parts"], pair), n))
                row["samples"] += n
        except (OSError, ValueError, KeyError, IndexError) as error:
            row["crash"] = 1
            what.append("unreadable JSON (%s)" % error)
        if status == 2 or row["samples"] > 0:
            row["disagree"] = 1
            what.append("%d disagreements" % row["samples"])
    for table, key in (("family", family), ("kind", kind)):
        t = tables[table].setdefault(key, dict.fromkeys(COLUMNS, 0))
        for c in COLUMNS:
            t[c] += row[c]
    for pk, n in pair_rows:
        t = tables["pair kind"].setdefault(pk, dict.fromkeys(COLUMNS, 0))
        t["run"] += 1
        t["disagree"] += 1 if n > 0 else 0
        t["samples"] += n
    for c in COLUMNS:
        total[c] += row[c]
    if row["bad"] or row["crash"] or row["timeout"]:
        with open(base + ".stderr", errors="replace") as f:
            first = f.readline().strip()
        if first:
            what.append(first[:120])
    if what:
        size = os.path.getsize(path)
        failures.append((stem, size, ", ".join(what)))

print("soak: seed %s, %d mechanisms, --verify %s, %s" % (seed, total["run"], verify, report))
print("  mechanisms run        %d" % total["run"])
print("  with disagreements    %d (%d disagreeing samples in all)"
      % (total["disagree"], total["samples"]))
print("  nonplanar             %d" % total["nonplanar"])
print("  bad-file errors       %d" % total["bad"])
print("  crashes               %d" % total["crash"])
print("  timeouts              %d" % total["timeout"])
print("  wall time             %.1f s (generation %.1f s, slowest file %.2f s: %s)"
      % (finished - began, generated - began, slowest[0], slowest[1]))
for table in ("family", "kind", "pair kind"):
    rows = tables[table]
    if not rows:
        continue
    # Pairs are counted only by their verification; the other columns are per file.
    columns = COLUMNS[:3] if table == "pair kind" else COLUMNS
    print()
    print("  %-14s" % table + "".join("%10s" % c for c in columns))
    for key in sorted(rows):
        print("  %-14s" % key + "".join("%10d" % rows[key][c] for c in columns))
if failures:
    print()
    print("failing files (%d):" % len(failures))
    for stem, size, what in failures:
        print("  %s.mech (%d bytes): %s" % (stem, size, what))
    if keep:
        os.makedirs(keep, exist_ok=True)
        for stem, _, _ in failures:
            for ext in (".mech", ".stderr"):
                src = os.path.join(mech_dir, stem + ext)
                if os.path.exists(src):
                    shutil.copy(src, keep)
        print("copied to %s" % keep)
failed = any(total[c] for c in ("disagree", "nonplanar", "bad", "crash", "timeout"))
sys.exit(1 if failed else 0)
EOF
