#!/usr/bin/env bash
# Runs a test inside its own D-Bus session with an unlocked gnome-keyring, a temporary HOME and a
# private XDG_RUNTIME_DIR, so the real Secret Service is used and nothing leaks between tests.
set -euo pipefail
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
mkdir -m 0700 "$tmp/runtime" "$tmp/home"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/runtime" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache" XDG_STATE_HOME="$tmp/home/.local/state"
exec dbus-run-session -- sh -c 'echo -n lumora-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' sh "$@"
