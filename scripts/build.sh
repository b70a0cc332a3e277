#!/usr/bin/env bash
# Configures and builds into build/ (or $LUMAWEAVE_BUILD_DIR): the targets
# named as arguments, everything without any.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LUMAWEAVE_BUILD_DIR:-build}
launcher=()
if command -v ccache > /dev/null; then
  # Worktrees of one machine share compiled JUCE objects through relative paths.
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Compilations that use the precompiled JUCE headers stay cacheable.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
# LUMAWEAVE_FULL_DEBUG_INFO=OFF leaves our own libraries line tables only, as
# every test program has (CI).
options=()
[ -n "${LUMAWEAVE_FULL_DEBUG_INFO:-}" ] && options+=(-DLUMAWEAVE_FULL_DEBUG_INFO="$LUMAWEAVE_FULL_DEBUG_INFO")
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "${options[@]}" > /dev/null
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake --build "$build" -j "${LUMAWEAVE_JOBS:-$(nproc)}" "${targets[@]}"
