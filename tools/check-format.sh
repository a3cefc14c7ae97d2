#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what .clang-format makes of it,
# naming each file; `clang-format -i FILE` mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "These files differ from .clang-format; run clang-format -i on them:" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "Every C++ file (${#files[@]}) is formatted as .clang-format says."
