#!/usr/bin/env bash
# Says why each test of the last ctest run in BUILD-DIR was skipped: ctest
# itself only marks them "Skipped". Reads the reason GoogleTest printed with
# GTEST_SKIP() from ctest's log; prints nothing when no test was skipped.
#   tools/skipped-tests.sh BUILD-DIR
set -euo pipefail
log=${1:?usage: tools/skipped-tests.sh BUILD-DIR}/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); reason = ""; inside = 0; next }
    /: Skipped$/ { inside = 1; next }
    /^\[  SKIPPED \] .* \([0-9]+ ms\)$/ {
        lines[++n] = "  " test ": " (reason == "" ? "(no reason given)" : reason)
        inside = 0; next
    }
    inside { reason = reason == "" ? $0 : reason " " $0 }
    END {
        if (n == 0) exit
        print "Skipped tests and why:"
        for (i = 1; i <= n; ++i) print lines[i]
    }' "$log"
