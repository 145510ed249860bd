#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh [BUILD_DIR] [extra cmake args...]
# clang++ 14 is the compiler: g++ 12 miscompiles temporaries inside co_await (see docs).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true
# Cache hits across clones: paths are rewritten relative to the checkout.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_BUILD_TYPE="${LUMORA_BUILD_TYPE:-RelWithDebInfo}" \
        -DCMAKE_CXX_COMPILER=clang++-14 "$@"
fi
cmake --build "$build" --parallel "${LUMORA_JOBS:-$(nproc)}"
