#!/usr/bin/env bash
# Runs a test that is a script with home and XDG folders of its own, as the
# test executables get them (TemporaryHome.h), and removes them afterwards.
#   with-temporary-home.sh COMMAND [ARG...]
set -euo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-test-$$-XXXXXX")
trap 'chmod -R u+rwx "$root" 2>/dev/null; rm -rf "$root"' EXIT
for pair in HOME:home XDG_CONFIG_HOME:config XDG_DATA_HOME:data XDG_CACHE_HOME:cache \
            XDG_STATE_HOME:state XDG_RUNTIME_DIR:runtime; do
    mkdir -m 0700 "$root/${pair#*:}"
    export "${pair%%:*}=$root/${pair#*:}"
done
status=0
"$@" || status=$?
exit $status
