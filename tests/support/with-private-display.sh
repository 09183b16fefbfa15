#!/usr/bin/env bash
# Runs a command on a display server of its own: "offscreen" (none), "xcb"
# (Xvfb), "wayland" (a headless Weston, which has no seat: no keyboard, no
# pointer) or "wayland-seat" (Weston drawing into a window of an Xvfb of its
# own, whose keyboard and pointer make its seat, as a desktop's compositor
# has), at a scale of 1 or 2, its screen 1920x1080 unless
# TESSARAN_DISPLAY_SIZE names another ("1080x720"). Without the server it
# prints a line starting "SKIP" and ends successfully.
# Usage: with-private-display.sh <platform> <scale> <command> [args...]
set -euo pipefail
platform=$1
scale=$2
shift 2
size=${TESSARAN_DISPLAY_SIZE:-1920x1080}
width=${size%x*}
height=${size#*x}
unset DISPLAY WAYLAND_DISPLAY
case $platform in
offscreen)
  QT_QPA_PLATFORM=offscreen exec "$@"
  ;;
xcb)
  if ! command -v Xvfb >/dev/null; then
    echo "SKIP: Xvfb is not installed"
    exit 0
  fi
  export QT_QPA_PLATFORM=xcb
  [ "$scale" = 1 ] || export QT_SCALE_FACTOR="$scale"
  # The server picks a free display and prints its number once it takes
  # connections; it is ended by its process id.
  exec 3< <(Xvfb -displayfd 1 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset 2>/dev/null)
  server=$!
  trap 'kill "$server" 2>/dev/null || true' EXIT
  if ! read -r -t 60 number <&3; then
    echo "SKIP: Xvfb did not start"
    exit 0
  fi
  export DISPLAY=":$number"
  ;;
wayland | wayland-seat)
  if ! command -v weston >/dev/null; then
    echo "SKIP: weston is not installed"
    exit 0
  fi
  base=${XDG_RUNTIME_DIR:-/tmp}
  mkdir -p -m 700 "$base"
  runtime=$(mktemp -d "$base/w-XXXXXX")
  chmod 700 "$runtime"
  xserver=""
  if [ "$platform" = wayland-seat ]; then
    if ! command -v Xvfb >/dev/null; then
      echo "SKIP: Xvfb is not installed"
      exit 0
    fi
    exec 3< <(Xvfb -displayfd 1 -screen 0 "${width}x${height}x24" -nolisten tcp -noreset 2>/dev/null)
    xserver=$!
    if ! read -r -t 60 number <&3; then
      kill "$xserver" 2>/dev/null || true
      echo "SKIP: Xvfb did not start"
      exit 0
    fi
    DISPLAY=":$number" XDG_RUNTIME_DIR="$runtime" weston --backend=x11-backend.so --use-pixman --socket=wayland-0 \
      --idle-time=0 --no-config --width="$width" --height="$height" --scale="$scale" >/dev/null 2>&1 &
  else
    XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --socket=wayland-0 --idle-time=0 --no-config \
      --width="$width" --height="$height" --scale="$scale" >/dev/null 2>&1 &
  fi
  server=$!
  trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; [ -z "$xserver" ] || kill "$xserver" 2>/dev/null || true; rm -rf "$runtime"' EXIT
  for _ in $(seq 1200); do
    [ -S "$runtime/wayland-0" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
      echo "SKIP: weston ended at start"
      exit 0
    fi
    sleep 0.05
  done
  if [ ! -S "$runtime/wayland-0" ]; then
    echo "SKIP: weston made no socket"
    exit 0
  fi
  export QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY="$runtime/wayland-0"
  ;;
*)
  echo "unknown platform $platform" >&2
  exit 2
  ;;
esac
status=0
"$@" || status=$?
exit $status
