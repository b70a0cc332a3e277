#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build=${LUMAWEAVE_BUILD_DIR:-build}
cd "$build"
# Tests that need an X display (the application shell) run under xvfb-run themselves.
ctest -j "${LUMAWEAVE_JOBS:-$(nproc)}" --output-on-failure
