#!/usr/bin/env bash
# scripts/install-deps.sh on a machine where another package manager run holds
# the lock: every apt-get run must wait for it (up to 10 minutes) instead of
# failing at once. apt-get, dpkg-query and sudo are stand-ins that record how
# they were called; the stand-in apt-get fails like the real one does when it
# is not told to wait.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

cat >"$work/bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
exit 1
STUB
cat >"$work/bin/sudo" <<'STUB'
#!/usr/bin/env bash
exec "$@"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* frontend=${DEBIAN_FRONTEND:-}" >>"$CALLS"
timeout=0
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then
    case "$arg" in
      DPkg::Lock::Timeout=*|Dpkg::Lock::Timeout=*) timeout=${arg#*=} ;;
    esac
  fi
  prev=$arg
done
if [ "$timeout" -lt 600 ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  exit 100
fi
exit 0
STUB
chmod +x "$work/bin/"*

export CALLS="$work/calls"
: >"$CALLS"
PATH="$work/bin:$PATH" bash "$script" >/dev/null

fail() { echo "FAIL: $*" >&2; cat "$CALLS" >&2; exit 1; }
grep -q ' update ' "$CALLS" || grep -q ' update$' "$CALLS" || fail "no apt-get update"
grep -q ' install ' "$CALLS" || fail "no apt-get install"
grep -q 'install .*frontend=noninteractive' "$CALLS" || fail "install is not non-interactive"
[ "$(wc -l <"$CALLS")" -eq 2 ] || fail "expected two apt-get runs"
echo "PASS"
