#!/usr/bin/env bash
# Builds the libFuzzer target with clang in build/fuzz and fuzzes mechanism files for a
# bounded time, seeded with copies of examples/*.mech and tests/fixtures/fuzz/*.mech (the
# corpus it grows is thrown away). Exits with libFuzzer's status: non-zero on any crash,
# sanitizer report, timeout or running out of memory, whose input is kept in
# build/fuzz/artifacts/ (reproduce it with build/fuzz/tests/fuzz/fuzz_mechanism FILE).
# Without clang or libFuzzer it says so in one line and exits 0.
#
# Usage: tests/fuzz/run.sh [SECONDS [LIBFUZZER-ARGS...]]
#   SECONDS          total fuzzing time (default 60)
#   LIBFUZZER-ARGS   passed on after the defaults, e.g. -seed=1
# KINEMAP_FUZZ_JOBS sets the number of fuzzing processes (default: one per core, at most 4).
# KINEMAP_FUZZ_TARGET=fuzz_dxf fuzzes DXF profiles instead, seeded with tests/fuzz/dxf_seeds/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))

probe=$(mktemp -d)
corpus=""
trap 'rm -rf "$probe" ${corpus:+"$corpus"}' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
  > "$probe/probe.cpp"
if ! command -v clang++ >/dev/null 2>&1 ||
   ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
     >/dev/null 2>&1; then
  echo "fuzz: clang++ with libFuzzer is not installed; skipping the fuzz run"
  exit 0
fi

build=$root/build/fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O2 -g" \
  -DKINEMAP_SANITIZE=ON -DKINEMAP_FUZZ=ON -DKINEMAP_TESTS=OFF -DKINEMAP_DISPLAY=OFF >/dev/null
target=${KINEMAP_FUZZ_TARGET:-fuzz_mechanism}
cmake --build "$build" --target "$target"

corpus=$(mktemp -d)
dict=$root/tests/fuzz/mechanism.dict
if [ "$target" = fuzz_dxf ]; then
  cp "$root"/tests/fuzz/dxf_seeds/*.dxf "$corpus"/
  dict=$root/tests/fuzz/dxf.dict
else
  cp "$root"/examples/*.mech "$corpus"/
  # The inputs once found at fault seed it too, so that the run starts next to them.
  cp "$root"/tests/fixtures/fuzz/*.mech "$corpus"/ 2>/dev/null || true
fi
mkdir -p "$build/artifacts"
cores=$(nproc)
jobs=${KINEMAP_FUZZ_JOBS:-$(( cores < 4 ? cores : 4 ))}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}:abort_on_error=1
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}:halt_on_error=1
echo "fuzz: $seconds s in $jobs processes"
# Fork mode ignores timeouts and running out of memory unless told not to: here they are
# faults like any crash. Each input gets 10 s and 2 GB; inputs stay under 4 KB so a run
# looks for faults, not for files merely large.
status=0
(cd "$build/artifacts" &&
 "$build/tests/fuzz/$target" -fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
   -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
   -dict="$dict" -artifact_prefix="$build/artifacts/" \
   -print_final_stats=1 "$@" "$corpus" >"$build/fuzz.log" 2>&1) || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 80 "$build/fuzz.log"
  echo "fuzz: failed (status $status); the input is in $build/artifacts/, the log in $build/fuzz.log"
  exit "$status"
fi
grep -E '^#[0-9]+' "$build/fuzz.log" | tail -n 1 || true
echo "fuzz: no fault found in $seconds s"
