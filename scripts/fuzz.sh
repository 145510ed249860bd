#!/usr/bin/env bash
# Runs every fuzz target of a LUMORA_FUZZ build for a while. Usage: scripts/fuzz.sh BUILD_DIR SECONDS
# Seeds come from tests/fuzz/corpus/<target>/ (kept in git: found inputs become regression cases).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
seconds="${2:-20}"
shopt -s nullglob
for target in "$build"/fuzz/fuzz_*; do
    name="$(basename "$target")"
    seeds="$root/tests/fuzz/corpus/$name"
    work="$(mktemp -d)"
    args=("$work")
    [ -d "$seeds" ] && args+=("$seeds")
    echo "fuzz: $name for ${seconds}s"
    "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 \
        "${args[@]}" >"$work.log" 2>&1 || { tail -50 "$work.log"; rm -rf "$work" "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
done
