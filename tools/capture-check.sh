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
# BASE.txt, BASE.json and BASE.sarif: kestrane-check ARGS in each form, then its exit status.
capture() {
    local base="$1"
    shift
    "$check" "$@" >"$base.txt" 2>&1
    echo "exit $?" >>"$base.txt"
    "$check" "$@" --json >"$base.json" 2>&1
    echo "exit $?" >>"$base.json"
    "$check" "$@" --format sarif >"$base.sarif" 2>&1
    echo "exit $?" >>"$base.sarif"
}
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
        capture "$out/$tag--$(echo "$f" | tr / _)" "$f" "${args[@]}"
    done
    # All files in one run, as a script checks a folder.
    capture "$out/$tag--all" "${files[@]}" "${args[@]}"
done
