#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh [BUILD_DIR]. The .deb lands in BUILD_DIR/package/
# and its path is the last line printed. Install it with: sudo apt install ./lumora-iptv_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
"$root/scripts/build.sh" "$build" >&2
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake) >&2
deb="$(ls "$build"/package/*.deb)"
echo "$deb"
