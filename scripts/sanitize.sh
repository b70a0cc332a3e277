#!/usr/bin/env bash
# Builds and runs the tests under the sanitizers, each in a build folder of
# its own with every target it needs (JUCE included) compiled with the sanitizer:
#   address: AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
#            (build-asan/), over every test, with "input" over the tests of
#            the parts that read outside input, with "threaded" over the
#            threaded parts' tests;
#   thread:  ThreadSanitizer over the tests of every part that runs threads
#            (build-tsan/).
# Any report fails the run.
# Usage: scripts/sanitize.sh [address|thread|all] [threaded|input|every]
set -euo pipefail
cd "$(dirname "$0")/.."
which=${1:-all}
scope=${2:-}
case "$scope" in ''|threaded|input|every) ;; *) echo "scope is threaded, input or every, not $scope" >&2; exit 2 ;; esac
jobs=${LUMAWEAVE_JOBS:-$(nproc)}
here=$PWD
supp=$here/scripts/sanitizers

launcher=()
if command -v ccache > /dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi

# -O1 and line tables only: the sanitizers check the same at -O1, reports
# still name file and line, and the build costs far less than -O2 -g.
flags="-O1 -g1 -DNDEBUG"
configure() { # <build dir> <sanitizer>
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMAWEAVE_SANITIZE="$2" -DLUMAWEAVE_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" \
    "${launcher[@]}" > /dev/null
}

# A report stops the process with a failing status; third-party libraries'
# own reports are suppressed in the files beside this script, each with its reason.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$supp/ubsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"

# The tests of the threaded parts: the link's receive thread, media workers
# and the decoding pool, the upload threads, the PipeWire loop, camera
# capture, the ISF watcher and the file readers, and the players and sampler
# that use them.
threaded=(platform_net_tests livelink_tests foundation_tests platform_media_tests platform_video_tests media_tests
  playback_tests renderer_tests isf_tests frame_sharing_tests frame_output_tests frame_sharing_off_tests sampler_tests
  track_renderer_tests)
# The tests of the parts that read outside input: OSC datagrams and routes
# (alone and through the whole core), movies, still images and Hap frames,
# ISF files, the settings file and property lists, names from PipeWire and
# other programs, and the setup assistant's work on Live's files.
input=(platform_net_tests livelink_tests core_tests platform_media_tests platform_image_tests
  platform_hap_fuzz_tests media_tests isf_tests platform_defaults_tests platform_text_tests
  platform_pipewire_tests platform_live_tests installer_tests)
# Each program's cases are labelled with its name.
pattern() { local IFS='|'; echo "^($*)\$"; }

if [ "$which" = address ] || [ "$which" = all ]; then
  SECONDS=0
  configure build-asan address
  case "$scope" in
    threaded) targets=("${threaded[@]}") ;;
    input) targets=("${input[@]}") ;;
    *) targets=() ;;
  esac
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build build-asan -j "$jobs" --target "${targets[@]}"
  else
    cmake --build build-asan -j "$jobs"
  fi
  echo "address: built in ${SECONDS} s"
  SECONDS=0
  if [ ${#targets[@]} -gt 0 ]; then
    (cd build-asan && ctest -j "$jobs" --output-on-failure -L "$(pattern "${targets[@]}")")
  else
    (cd build-asan && ctest -j "$jobs" --output-on-failure)
  fi
  echo "address: tests ran in ${SECONDS} s"
fi
if [ "$which" = thread ] || [ "$which" = all ]; then
  SECONDS=0
  configure build-tsan thread
  cmake --build build-tsan -j "$jobs" --target "${threaded[@]}"
  echo "thread: built in ${SECONDS} s"
  SECONDS=0
  (cd build-tsan && ctest -j "$jobs" --output-on-failure -L "$(pattern "${threaded[@]}")")
  echo "thread: tests ran in ${SECONDS} s"
fi
