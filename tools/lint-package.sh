#!/usr/bin/env bash
# Lints the Debian package as Debian's archive would: fails on any error or
# warning of lintian; its info and pedantic tags are printed, not failed on.
#   tools/lint-package.sh [PACKAGE.deb]   (default: the one in build/package)
set -euo pipefail
cd "$(dirname "$0")/.."

deb=${1:-}
if [ -z "$deb" ]; then
    version=$(sed -n 's/^project(Kestrane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    deb=$(ls build/package/kestrane_"$version"_*.deb 2>/dev/null | head -n 1 || true)
fi
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "lint-package: no package to lint; build it with: cmake --workflow --preset package" >&2
    exit 1
fi
command -v lintian >/dev/null || { echo "lint-package: lintian is not installed (tools/dev.sh installs it)" >&2; exit 1; }

echo "lintian --pedantic on $deb"
# Root gets a warning about running as root on standard error; it is not a tag.
if ! lintian --pedantic --display-experimental --display-info --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2); then
    echo "lint-package: lintian found errors or warnings in $deb" >&2
    exit 1
fi
