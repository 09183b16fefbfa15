#!/usr/bin/env bash
# Installs what is missing, builds the test build as the test command does,
# then runs tests again and again beside busy loops (scripts/stress.py; see
# docs/architecture.md, "Tests"). Examples:
#   scripts/stress.sh -n 3 -k 8                      the whole suite 3 times beside 8 loops
#   scripts/stress.sh -n 1 -k 2 --cpus 0,1           once, confined to two cores
#   scripts/stress.sh -R 'board_tst_boardview$' -c 6 -n 4 -k 6
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/test -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Debug -DTESSARAN_SANITIZE=ON >/dev/null
cmake --build build/test -j"$(nproc)"
exec python3 scripts/stress.py "$@"
