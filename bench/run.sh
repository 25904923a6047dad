#!/usr/bin/env bash
# Builds a Release tree, generates the benchmark scenes and times kinemap-report on them
# into one CSV, then prints the growth exponents per family; with --micro it runs the
# Google benchmarks with repetitions into CSV as well. See bench/README.md.
#
#   bench/run.sh [--reps N] [--quick] [--label NAME] [--threads T,...] [--timeout S]
#                [--mem MB] [--long S] [--family F,...] [--build DIR] [--no-build]
#                [--micro] [--micro-only] [--micro-filter REGEX]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build="$root/build/bench-release"
reps=5
quick=""
label=""
threads=""
timeout=60
mem=8192
long=20
family=""
do_build=1
micro=0
scenes=1
micro_filter=""

usage() {
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

while [ $# -gt 0 ]; do
    case "$1" in
        --reps) reps=$2; shift 2 ;;
        --quick) quick=--quick; shift ;;
        --label) label=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --timeout) timeout=$2; shift 2 ;;
        --mem) mem=$2; shift 2 ;;
        --long) long=$2; shift 2 ;;
        --family) family=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --no-build) do_build=0; shift ;;
        --micro) micro=1; shift ;;
        --micro-only) micro=1; scenes=0; shift ;;
        --micro-filter) micro_filter=$2; shift 2 ;;
        -h|--help) usage ;;
        *) echo "bench/run.sh: unknown argument '$1'" >&2; usage ;;
    esac
done

case "$reps" in ''|*[!0-9]*|0) echo "bench/run.sh: --reps needs a positive integer" >&2; exit 2 ;; esac
[ -n "$label" ] || label=$(hostname -s 2>/dev/null || echo local)
case "$label" in *[!A-Za-z0-9._-]*) echo "bench/run.sh: --label may hold letters, digits, '.', '_' and '-' only" >&2; exit 2 ;; esac

if [ "$do_build" = 1 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKINEMAP_TESTS=ON \
        -DKINEMAP_BENCH=ON >/dev/null
    cmake --build "$build" -j3
fi
report="$build/src/app/kinemap-report"
[ -x "$report" ] || { echo "bench/run.sh: no program at $report (build first or drop --no-build)" >&2; exit 1; }

results="$here/results"
mkdir -p "$results"
work=$(mktemp -d "${TMPDIR:-/tmp}/kinemap-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

if [ "$scenes" = 1 ]; then
    family_args=()
    [ -n "$family" ] && family_args=(--family "$family")
    python3 "$root/tools/make_bench_scenes.py" --out "$work/scenes" $quick "${family_args[@]}" \
        >"$work/scenes.log" || { cat "$work/scenes.log"; exit 1; }
    python3 "$here/run_scenes.py" --report "$report" --scenes "$work/scenes" \
        --csv "$results/$label.csv" --reps "$reps" --timeout "$timeout" --mem "$mem" \
        --long "$long" --label "$label" ${threads:+--threads "$threads"}
fi

if [ "$micro" = 1 ]; then
    # Every Google benchmark, repeated, into one CSV of the aggregates (mean, median,
    # standard deviation and coefficient of variation of each) with its counters.
    reports=()
    for b in analysis_bench arrangement_bench pages_bench; do
        exe="$build/bench/$b"
        [ -x "$exe" ] || { echo "bench/run.sh: $exe is missing" >&2; exit 1; }
        echo "running $b ($reps repetitions)"
        "$exe" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
            ${micro_filter:+--benchmark_filter="$micro_filter"} \
            --benchmark_out="$work/$b.json" --benchmark_out_format=json \
            >"$work/$b.out" 2>&1 || { cat "$work/$b.out" >&2; exit 1; }
        reports+=("$b=$work/$b.json")
    done
    python3 "$here/micro_csv.py" "$results/$label-micro.csv" "${reports[@]}"
fi
echo "load after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
