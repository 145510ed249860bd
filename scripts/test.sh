#!/usr/bin/env bash
# Installs what is missing, builds and runs every test. Stages:
#   1. sanitizer tree (ASan + UBSan + libFuzzer instrumentation): the test suite, then each fuzz
#      target briefly over its seed corpus (skip with LUMORA_QUICK=1);
#   2. the normal tree: the .deb built, unpacked into a scratch root and its program started once
#      under a virtual display and closed with the window's close button; then the whole test
#      suite. The output ends with CTest's summary line.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
export QTEST_DISABLE_STACK_DUMP=1
jobs="${LUMORA_JOBS:-$(nproc)}"
timeout="${LUMORA_TEST_TIMEOUT:-600}"

if [ "${LUMORA_QUICK:-0}" != "1" ]; then
    echo "== sanitizer build (ASan + UBSan) =="
    LUMORA_BUILD_TYPE=Debug "$root/scripts/build.sh" "$root/build-asan" \
        -DLUMORA_SANITIZE=ON -DLUMORA_FUZZ=ON -DLUMORA_BUILD_BENCH=OFF
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    (cd "$root/build-asan" && ctest --output-on-failure --timeout "$timeout" -j "$jobs" -LE nosan)
    echo "== fuzz targets (brief) =="
    "$root/scripts/fuzz.sh" "$root/build-asan" "${LUMORA_FUZZ_SECONDS:-20}"
    unset ASAN_OPTIONS UBSAN_OPTIONS
fi

echo "== build =="
"$root/scripts/build.sh" "$root/build"
echo "== package: build, unpack, start and close the installed program =="
"$root/scripts/package-smoke.sh" "$root/build"
echo "== tests =="
cd "$root/build"
ctest --output-on-failure --timeout "$timeout" -j "$jobs"
