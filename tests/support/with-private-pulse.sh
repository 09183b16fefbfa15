#!/usr/bin/env bash
# Runs a command with its own PulseAudio daemon: a private XDG_RUNTIME_DIR,
# the native protocol, one null sink and one null source, so that media tests
# play and record without a sound card and never touch the user's daemon.
# The daemon is ended by its pid.
# Usage: with-private-pulse.sh <command> [args...]
set -euo pipefail
# Under /tmp, not TMPDIR: the daemon's socket path must stay within the
# 107 bytes a Unix socket address holds, whatever the checkout's path.
runtime=$(mktemp -d /tmp/tessaran-pulse.XXXXXX)
pulse_pid=
cleanup() {
  if [ -n "$pulse_pid" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
  rm -rf "$runtime"
}
trap cleanup EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export PULSE_RUNTIME_PATH="$runtime/pulse"
export PULSE_STATE_PATH="$runtime/pulse-state"
export HOME="${HOME:-$runtime}"
mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
config="$runtime/default.pa"
cat > "$config" <<PA
load-module module-native-protocol-unix
load-module module-null-sink sink_name=tessaran_null
load-module module-null-source source_name=tessaran_mic
set-default-sink tessaran_null
set-default-source tessaran_mic
PA
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --log-target=stderr --log-level=error -F "$config" &
pulse_pid=$!
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
for _ in $(seq 1 100); do
  [ -S "$PULSE_RUNTIME_PATH/native" ] && break
  if ! kill -0 "$pulse_pid" 2>/dev/null; then
    echo "with-private-pulse: pulseaudio did not start" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
"$@" || status=$?
exit $status
