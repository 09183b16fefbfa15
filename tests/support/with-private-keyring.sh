#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own gnome-keyring
# (Secret Service), unlocked with a throwaway password, in a throwaway HOME.
# Usage: dbus-run-session -- with-private-keyring.sh <command> [args...]
set -euo pipefail
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets)"
eval "$(gnome-keyring-daemon --start --components=secrets)"
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
status=0
"$@" || status=$?
pkill -u "$(id -u)" -f "gnome-keyring-daemon.*$home" 2>/dev/null || true
exit $status
