#!/usr/bin/env bash
# Runs the speed benchmarks whose ratios carry a goal, each in one interleaved
# run, on a quiet machine or beside a load of twice the cores.
#   bench/goals.sh quiet|loaded [build dir [program...]] > log
# Programs: engine clips memory large_set simpler (all when none is named),
# so a change can be measured by the goals it touches.
# "loaded" keeps 2 x nproc single-threaded ffmpeg encodes busy for the whole
# run, the load a show machine meets when other programs share it.
# The engine and clip benchmarks compare mesa_glthread on and off themselves.
set -euo pipefail
mode=${1:?quiet or loaded}
build=${2:-build}
shift $(( $# < 2 ? $# : 2 ))
wanted=("$@")
wants() { [[ ${#wanted[@]} -eq 0 || " ${wanted[*]} " == *" $1 "* ]]; }
for name in "${wanted[@]}"; do
    case $name in engine|clips|memory|large_set|simpler) ;; *) echo "unknown program: $name" >&2; exit 2 ;; esac
done
cd "$(dirname "$0")/.."

loaders=()
stop_load() { for pid in "${loaders[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_load EXIT
if [[ $mode == loaded ]]; then
    for _ in $(seq $((2 * $(nproc)))); do
        # -threads after -i: it then binds the encoder, which would otherwise
        # run a thread per core and make each loader several cores' worth.
        ( while :; do
              ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=s=1280x720:r=30:d=20 \
                  -threads 1 -c:v libx264 -preset ultrafast -f null - || exit
          done ) &
        loaders+=($!)
    done
    sleep 5
fi

run() {
    echo "### $* (${mode}, load $(cut -d' ' -f1-3 /proc/loadavg))"
    "$@"
    echo
}
interleaved=(--benchmark_enable_random_interleaving=true)
wants engine && run "$build/bench/engine/engine_bench" "${interleaved[@]}" --benchmark_min_time=1
wants clips && run "$build/bench/engine/clip_playback_bench" "${interleaved[@]}" --benchmark_min_time=1.5
wants memory && run "$build/bench/engine/clip_memory_bench"
# The large set's frame is the core object's, which binds the live link's
# ports: a network namespace of its own keeps it off other programs' ports.
wants large_set && run unshare -rn sh -c 'ip link set lo up && exec "$@"' sh "$build/bench/engine/large_set_bench" "${interleaved[@]}"
wants simpler && run "$build/bench/plugins/simpler_bench" "${interleaved[@]}" --benchmark_filter='Fill|Ffmpeg|Memory'
exit 0
