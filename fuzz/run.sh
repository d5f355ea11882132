#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) apart from the main build
# and runs each for a bounded time, starting from the corpus kept in
# fuzz/corpus/<target>. Exits non-zero when a target finds a failure; the
# input that caused it is left in the build folder's artifacts/.
#
#   fuzz/run.sh               # 30 s per target, all at once
#   fuzz/run.sh 300           # five minutes per target
#   fuzz/run.sh 300 --merge   # ... and add what found new paths to fuzz/corpus
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
merge=${2:-}
build=${VELTMARK_FUZZ_BUILD_DIR:-$root/build/fuzz}
targets=(json_fuzz router_fuzz query_fuzz)

# Quiet unless the build fails: then what it printed is shown.
built=$(mktemp)
if ! { cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ &&
    cmake --build "$build" -j "${VELTMARK_JOBS:-$(nproc)}"; } >"$built" 2>&1; then
    echo "fuzz: the fuzz targets did not build:" >&2
    tail -n 40 "$built" >&2
    rm -f "$built"
    exit 1
fi
rm -f "$built"

work=$(mktemp -d /tmp/veltmark-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"

pids=()
for t in "${targets[@]}"; do
    corpus="$root/fuzz/corpus/${t%_fuzz}"
    mkdir -p "$work/$t" "$corpus"
    # New inputs go to the scratch folder; the kept corpus is only read. An
    # input counts as hanging only far beyond what any one takes on a busy
    # machine, all targets sharing its cores.
    "$build/$t" "$work/$t" "$corpus" \
        -max_total_time="$seconds" -timeout=120 -rss_limit_mb=2048 -max_len=4096 \
        -artifact_prefix="$build/artifacts/$t-" -print_final_stats=1 \
        >"$work/$t.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(grep -a 'stat::number_of_executed_units' "$work/$t.log" | awk '{print $2}')
        echo "fuzz: $t ran $runs inputs in ${seconds}s without a failure"
    else
        status=1
        echo "fuzz: $t FAILED; its log:" >&2
        grep -a -v -E '^#[0-9]+' "$work/$t.log" | tail -n 60 >&2
    fi
done

if [ "$merge" = "--merge" ] && [ $status -eq 0 ]; then
    for t in "${targets[@]}"; do
        "$build/$t" -merge=1 "$root/fuzz/corpus/${t%_fuzz}" "$work/$t" >/dev/null 2>&1
        echo "fuzz: corpus of $t now holds $(ls "$root/fuzz/corpus/${t%_fuzz}" | wc -l) inputs"
    done
fi
exit $status
