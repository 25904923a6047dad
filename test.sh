#!/usr/bin/env bash
# Installs what the build and the tests need, checks the formatting, builds the sanitizer
# configuration and runs every test through CTest, then fuzzes mechanism files for a
# minute (tests/fuzz/run.sh, in its own clang tree build/fuzz). Quick to build when
# nothing changed.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
source "$root/tools/packages.sh"
install_packages "${build_packages[@]}" "${test_packages[@]}"
install_packages "${fuzz_packages[@]}" || echo "fuzz: ${fuzz_packages[*]} not installed"

# The sources keep the committed .clang-format (tools/check_format.sh --fix applies it).
"$root/tools/check_format.sh"

build=$root/build/debug
# Configuring again is quick and keeps the options right in an existing build tree.
# The benchmarks are built too, so that they keep compiling; they are not run here.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKINEMAP_SANITIZE=ON -DKINEMAP_WERROR=ON -DKINEMAP_VALIDATE=ON -DKINEMAP_TESTS=ON -DKINEMAP_BENCH=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# A bounded fuzz run; any crash, sanitizer report, timeout or running out of memory
# fails it. Skipped, in one line, where clang's libFuzzer is missing.
"$root/tests/fuzz/run.sh" 60
