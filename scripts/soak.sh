#!/usr/bin/env bash
# Runs the built application under set churn for a while and samples its
# resident memory: scripts/soak.sh [minutes, 120 by default] [seconds between samples].
# Build first (scripts/build.sh); the output also goes to build/soak.log.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LUMAWEAVE_BUILD_DIR:-build}
minutes=${1:-120}
every=${2:-30}
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/Lumaweave/set_churn_soak" "$build/Lumaweave/Lumaweave" \
  "$minutes" "$every" | tee "$build/soak.log"
