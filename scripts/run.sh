#!/usr/bin/env bash
# Installs what is missing, builds and starts the player (the built-in demo when no source is set).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "no display: starting under xvfb-run" >&2
    exec xvfb-run -a "$root/build/bin/Lumora-IPTV" "$@"
fi
exec "$root/build/bin/Lumora-IPTV" "$@"
