#!/usr/bin/env bash
# Captures kestrane-check's text, JSON and SARIF output (and exit code) for every file
# under tests/data and fuzz/seeds against each guideline, so that two builds can
# be compared: tools/capture-check.sh KESTRANE_CHECK OUTDIR
set -uo pipefail
cd "$(dirname "$0")/.."
check="$1"
out="$2"
mkdir -p "$out"
mapfile -t files < <(find tests/data fuzz/seeds -type f | sort)
guidelines=(shipped tests/data/partner-810.sef ../shared/guidelines/eidx-810-4010.sef)
for g in "${guidelines[@]}"; do
    if [ "$g" = shipped ]; then
        args=()
    else
        [ -f "$g" ] || { echo "skipping $g: not present" >&2; continue; }
        args=(--guideline "$g")
    fi
    tag=$(basename "$g")
    for f in "${files[@]}"; do
        name="$tag--$(echo "$f" | tr / _)"
        "$check" "$f" "${args[@]}" >"$out/$name.txt" 2>&1
        echo "exit $?" >>"$out/$name.txt"
        "$check" "$f" "${args[@]}" --json >"$out/$name.json" 2>&1
        echo "exit $?" >>"$out/$name.json"
        "$check" "$f" "${args[@]}" --format sarif >"$out/$name.sarif" 2>&1
        echo "exit $?" >>"$out/$name.sarif"
    done
    # All files in one run, as a script checks a folder.
    "$check" "${files[@]}" "${args[@]}" >"$out/$tag--all.txt" 2>&1
    echo "exit $?" >>"$out/$tag--all.txt"
    "$check" "${files[@]}" "${args[@]}" --json >"$out/$tag--all.json" 2>&1
    echo "exit $?" >>"$out/$tag--all.json"
    "$check" "${files[@]}" "${args[@]}" --format sarif >"$out/$tag--all.sarif" 2>&1
    echo "exit $?" >>"$out/$tag--all.sarif"
done
