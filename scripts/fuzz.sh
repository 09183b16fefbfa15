#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, libFuzzer) in build/fuzz and runs one of
# them for a while: scripts/fuzz.sh [target] [seconds] [jobs]
# (fuzz_picture_bound, 300 s and one job unless given). Its corpus lives in
# build/fuzz/corpus/<target>, seeded on the first run; a finding is written
# to build/fuzz/findings/<target>/ (with the workers' logs) and ends the run
# with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-fuzz_picture_bound}
seconds=${2:-300}
jobs=${3:-1}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESSARAN_BUILD_TESTS=OFF -DTESSARAN_FUZZ=ON >/dev/null
cmake --build build/fuzz -j"${FUZZ_BUILD_JOBS:-4}" --target "$target"
program=$PWD/build/fuzz/fuzz/$target
corpus=$PWD/build/fuzz/corpus/$target
findings=$PWD/build/fuzz/findings/$target
mkdir -p "$corpus" "$findings"
seeds=()
if [ -z "$(ls -A "$corpus")" ]; then
    seeds=(TESSARAN_FUZZ_SEEDS="$corpus")
fi
# A hang is judged by processor time, not by the clock: on a loaded machine
# an input that decodes in a second alone can take tens of seconds of wall
# time. The target ends the run, keeping the input as a crash, when one input
# has taken more than TESSARAN_FUZZ_CPU_SECONDS of the process's processor
# time (60 unless set in the environment: the slowest inputs seen take under
# 3 s alone, and Qt may scale a picture on several threads at once; see
# fuzz/fuzz_picture_bound.cpp). libFuzzer's -timeout, which counts wall time,
# stays as a backstop for an input that waits on something without using the
# processor, far above what load does.
# The workers' logs (fuzz-<n>.log) go beside the findings.
cd "$findings"
env "${seeds[@]}" QT_QPA_PLATFORM=offscreen "$program" "$corpus" -max_total_time="$seconds" \
    -artifact_prefix="$findings/" -print_final_stats=1 -jobs="$jobs" -workers="$jobs" -timeout=600 -rss_limit_mb=4096
