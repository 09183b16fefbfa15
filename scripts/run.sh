#!/usr/bin/env bash
# Installs what is missing, builds the optimised client and starts it on the
# scripted back-end. Extra arguments are passed to the client.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Release -DTESSARAN_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
exec ./build/release/TessaranDesktop -uiTestMockLogin "$@"
