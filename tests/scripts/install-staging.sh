#!/usr/bin/env bash
# Installs the build into a staging prefix and checks what lands there: the
# program, a desktop entry the validator has nothing to say about, and the
# icon at every size.
set -euo pipefail
build="$1"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

cmake --install "$build" --prefix "$stage" >/dev/null

test -x "$stage/bin/TessaranDesktop" || { echo "FAIL: no program in bin/"; exit 1; }

entry="$stage/share/applications/cc.vusk.TessaranDesktop.desktop"
test -f "$entry" || { echo "FAIL: no desktop entry"; exit 1; }
# The validator exits 0 on some errors: any output fails.
report="$(desktop-file-validate "$entry" 2>&1 || true)"
if [ -n "$report" ]; then echo "FAIL: desktop-file-validate: $report"; exit 1; fi
grep -qx 'Name=Quellit企业版' "$entry" || { echo "FAIL: entry name"; exit 1; }
grep -qx 'Icon=cc.vusk.TessaranDesktop' "$entry" || { echo "FAIL: entry icon"; exit 1; }
grep -qx 'Exec=TessaranDesktop' "$entry" || { echo "FAIL: entry command"; exit 1; }
grep -qx 'StartupWMClass=TessaranDesktop' "$entry" || { echo "FAIL: entry window class"; exit 1; }

icons="$stage/share/icons/hicolor"
svg="$icons/scalable/apps/cc.vusk.TessaranDesktop.svg"
grep -q '<svg' "$svg" || { echo "FAIL: no scalable icon"; exit 1; }
for size in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/cc.vusk.TessaranDesktop.png"
  test -f "$png" || { echo "FAIL: no ${size} px icon"; exit 1; }
  # PNG: width and height are big-endian at bytes 16 and 20.
  width=$(( 16#$(od -An -tx1 -j16 -N4 "$png" | tr -d ' \n') ))
  height=$(( 16#$(od -An -tx1 -j20 -N4 "$png" | tr -d ' \n') ))
  if [ "$width" -ne "$size" ] || [ "$height" -ne "$size" ]; then
    echo "FAIL: ${size} px icon is ${width}x${height}"; exit 1
  fi
done
echo "ok: installed program, entry and icons"
