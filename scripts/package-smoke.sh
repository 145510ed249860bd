#!/usr/bin/env bash
# CI: builds the .deb, unpacks it into a scratch root (dpkg -x) and starts the installed program
# once under a virtual display, with its own HOME, D-Bus session and keyring; the window is closed
# with its close button and the program must exit with 0. Usage: scripts/package-smoke.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
deb="$("$root/scripts/package.sh" "$build" | tail -n 1)"
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
program="$scratch/root/usr/bin/Lumora-IPTV"
test -x "$program"
test -f "$scratch/root/usr/share/applications/io.github.lumora_iptv.Lumora.desktop"
# The installed tree must not reach back into the build tree.
if grep -rl --null "$build/data" "$scratch/root/usr/bin" "$scratch/root/usr/lib/lumora-iptv" >/dev/null 2>&1; then
    echo "package smoke: the installed programs name the build folder" >&2
    exit 1
fi
QT_QPA_PLATFORM=xcb "$root/tests/run-with-keyring.sh" \
    xvfb-run -a -s "-screen 0 1280x720x24" "$build/tests/window-closer" "Lumora IPTV" 60 "$program"
echo "package smoke: the installed program started and closed with exit code 0"
