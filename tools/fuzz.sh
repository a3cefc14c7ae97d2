#!/usr/bin/env bash
# Builds every target of the CMake preset "fuzz" (clang) and runs each
# libFuzzer target for SECONDS seconds (default 30), seeded from the fixtures:
# our guidelines (the industry guideline in ../shared too, when it is there)
# and hand-written interchanges. The corpus grows in build/fuzz/corpus from run
# to run; a crash stops the script and leaves the input that caused it in
# build/fuzz/artifacts.
#   tools/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
out=build/fuzz

cmake --preset fuzz >/dev/null
# Every target of the preset, the programs too, not only the fuzzers: what
# does not build under the fuzzing flags fails here rather than on someone's desk.
cmake --build --preset fuzz

mkdir -p "$out/artifacts" "$out/corpus/guideline" "$out/corpus/interchange" "$out/corpus/document" \
    "$out/corpus/acknowledgment"
cp data/*.sef tests/data/*.sef "$out/corpus/guideline/"
industry=../shared/guidelines/eidx-810-4010.sef
if [ -f "$industry" ]; then
    cp "$industry" "$out/corpus/guideline/"
else
    echo "No $industry beside the repository; seeding from our own guidelines only."
fi
cp tests/data/*.x12 fuzz/seeds/*.x12 "$out/corpus/interchange/"
cp fuzz/seeds/*.txt "$out/corpus/document/"
cp fuzz/seeds/acknowledgment/* "$out/corpus/acknowledgment/"

status=0
for target in guideline interchange document acknowledgment; do
    dict=fuzz/x12.dict
    [ "$target" = guideline ] && dict=fuzz/sef.dict
    # Interchanges with several groups, sets and long loops need room to grow.
    max_len=16384
    [ "$target" = interchange ] && max_len=65536
    log="$out/$target.log"
    echo "Fuzzing the $target target for ${seconds}s"
    if "$out/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
        -dict="$dict" -artifact_prefix="$out/artifacts/$target-" "$out/corpus/$target" >"$log" 2>&1; then
        grep -E '^#[0-9]+ *DONE' "$log" || tail -n 1 "$log"
    else
        echo "The $target fuzzer found a fault; see $log and $out/artifacts/." >&2
        tail -n 40 "$log" >&2
        status=1
    fi
done
exit $status
