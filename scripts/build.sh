#!/usr/bin/env bash
# Configures and builds everything into build/ (or $LUMAWEAVE_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LUMAWEAVE_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} > /dev/null
cmake --build "$build" -j "$(nproc)"
