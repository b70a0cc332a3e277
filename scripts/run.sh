#!/usr/bin/env bash
# Sets up, builds and starts Lumaweave (under xvfb-run when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The application alone: the tests and benchmarks are the test command's.
scripts/build.sh Lumaweave
build=${LUMAWEAVE_BUILD_DIR:-build}
app="$build/Lumaweave/Lumaweave"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$app" "$@"
fi
exec "$app" "$@"
