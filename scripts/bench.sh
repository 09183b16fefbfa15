#!/usr/bin/env bash
# Builds the optimised benchmark build and runs every benchmark in bench/
# three times (or those named: scripts/bench.sh bench_outputs bench_dashboard).
# Each benchmark prints its figures with their targets; this prints every
# figure as the median of the three runs with [min–max] beside it, then one
# line per benchmark. A benchmark misses when any of its three runs misses
# (exit status not 0); the script then exits with 1. Beside each figure it
# prints the machine's load (the one-minute load average at the start and the
# end of each run, lowest to highest), so a figure taken on a busy machine is
# seen as such.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DTESSARAN_BUILD_TESTS=OFF -DTESSARAN_BUILD_BENCH=ON >/dev/null
runs=${BENCH_RUNS:-3}
if [ "$#" -gt 0 ]; then
    names=("$@")
else
    names=()
    for src in bench/bench_*.cpp; do
        names+=("$(basename "$src" .cpp)")
    done
fi
cmake --build build/bench -j"${BENCH_JOBS:-$(nproc)}" --target "${names[@]}"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
missed=()
for name in "${names[@]}"; do
    echo "== $name"
    failures=0
    : >"$out/$name.load"
    for run in $(seq 1 "$runs"); do
        cut -d' ' -f1 /proc/loadavg >>"$out/$name.load"
        status=0
        "build/bench/bench/$name" >"$out/$name.$run" 2>"$out/$name.$run.err" || status=$?
        if [ "$status" -ne 0 ]; then
            failures=$((failures + 1))
            # What the run said on its way out, so a run that stopped short
            # is seen with its reason.
            echo "  run $run exited with $status; its last messages:"
            tail -n 5 "$out/$name.$run.err" | sed 's/^/    /'
        fi
        cut -d' ' -f1 /proc/loadavg >>"$out/$name.load"
    done
    # The figures of the runs, line by line: each number as its median with
    # the range of the runs beside it when they differ.
    python3 - "$out/$name" "$runs" <<'EOF'
import re, statistics, sys
base, runs = sys.argv[1], int(sys.argv[2])
outputs = [open(f"{base}.{i}", encoding="utf-8", errors="replace").read().splitlines() for i in range(1, runs + 1)]
loads = [float(x) for x in open(f"{base}.load").read().split()]
load = f"  [load {min(loads):.2f}–{max(loads):.2f}]" if loads else ""
number = re.compile(r"-?\d+(?:\.\d+)?")
if len({len(lines) for lines in outputs}) != 1:
    for i, lines in enumerate(outputs, 1):
        print(f"  run {i}:")
        for line in lines:
            print("    " + line + load)
    sys.exit(0)
for rows in zip(*outputs):
    shapes = {number.sub("#", row) for row in rows}
    if len(shapes) != 1:
        for i, row in enumerate(rows, 1):
            print(f"  run {i}: {row}{load}")
        continue
    values = [number.findall(row) for row in rows]
    parts = number.split(rows[0])
    line = parts[0]
    for k in range(len(values[0])):
        texts = [v[k] for v in values]
        nums = [float(t) for t in texts]
        decimals = max((len(t.split(".")[1]) if "." in t else 0) for t in texts)
        fmt = lambda x: f"{x:.{decimals}f}"
        if min(nums) == max(nums):
            line += texts[0]
        else:
            line += f"{fmt(statistics.median(nums))} [{fmt(min(nums))}–{fmt(max(nums))}]"
        line += parts[k + 1]
    print("  " + line + load)
EOF
    if [ "$failures" -gt 0 ]; then
        echo "-- $name: MISSED ($failures of $runs runs missed)"
        missed+=("$name")
    else
        echo "-- $name: met ($failures of $runs runs missed)"
    fi
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
if [ "${#missed[@]}" -gt 0 ]; then
    echo "missed: ${missed[*]}"
    exit 1
fi
echo "every benchmark met its targets"
