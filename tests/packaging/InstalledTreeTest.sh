#!/usr/bin/env bash
# The installed tree and the Debian package, as a user gets them: installs the
# build into a temporary prefix, runs the installed programs (the guideline
# only in share/kestrane), validates the desktop entry, the metainfo, the X12
# file type and the man pages, then builds the .deb and inspects its files and
# Depends.
#   InstalledTreeTest.sh BUILD-DIR SOURCE-DIR VERSION CMAKE CPACK
set -euo pipefail
build=$1 source=$2 version=$3 cmake=$4 cpack=$5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Runs a command without any display, recording its status, stdout and stderr.
run() {
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" >"$work/out" 2>"$work/err"
    status=$?
    set -e
}

prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in bin/kestrane bin/kestrane-check share/kestrane/810_X12-4010.sef share/kestrane/997_X12-4010.sef \
            share/applications/org.kestrane.Kestrane.desktop \
            share/icons/hicolor/scalable/apps/org.kestrane.Kestrane.svg \
            share/metainfo/org.kestrane.Kestrane.metainfo.xml \
            share/mime/packages/org.kestrane.Kestrane.xml \
            share/man/man1/kestrane.1.gz share/man/man1/kestrane-check.1.gz \
            share/doc/kestrane/copyright share/doc/kestrane/changelog.gz; do
    [ -f "$prefix/$file" ] || fail "the install has no $file"
done
# The copyright file is machine-readable, and the changelog is the repository's, its entry for this version on top.
head -n 1 "$prefix/share/doc/kestrane/copyright" |
    grep -qxF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
if [ -f "$prefix/share/doc/kestrane/changelog.gz" ]; then
    cmp -s <(gzip -dc "$prefix/share/doc/kestrane/changelog.gz") "$source/CHANGELOG" ||
        fail "changelog.gz is not CHANGELOG"
    [ "$(dpkg-parsechangelog -l "$source/CHANGELOG" -S Version)" = "$version" ] ||
        fail "CHANGELOG's latest entry is not for $version"
fi
[ ! -e "$prefix/bin/810_X12-4010.sef" ] || fail "the guideline must not be installed beside the programs"

# Both programs answer --version and --help without a display.
for program in kestrane kestrane-check; do
    run "$prefix/bin/$program" --version
    [ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$program $version" ] ||
        fail "$program --version: status $status, printed '$(cat "$work/out" "$work/err")'"
    run "$prefix/bin/$program" --help
    [ "$status" -eq 0 ] && grep -q "^usage: $program" "$work/out" ||
        fail "$program --help: status $status, printed '$(cat "$work/out" "$work/err")'"
done

# The installed kestrane-check finds the guideline in ../share/kestrane.
run "$prefix/bin/kestrane-check" "$source/tests/data/default-810.x12"
[ "$status" -eq 0 ] && [ ! -s "$work/out" ] ||
    fail "installed kestrane-check on the default invoice: status $status, printed '$(cat "$work/out" "$work/err")'"

# Qt's own options are refused before any window exists.
for option in -qwindowtitle -style -reverse --help-all; do
    run "$prefix/bin/kestrane" "$option" X
    [ "$status" -eq 2 ] && [ ! -s "$work/out" ] && grep -q "unknown option $option" "$work/err" &&
        grep -q '^usage: kestrane' "$work/err" ||
        fail "kestrane $option: status $status, printed '$(cat "$work/out" "$work/err")'"
done

# The installed window starts and keeps running until it is stopped.
run env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" timeout 3 "$prefix/bin/kestrane"
[ "$status" -eq 124 ] || fail "installed kestrane did not stay open offscreen: status $status, '$(cat "$work/err")'"
# ... and so it does with a purchase order to open, as "Open with" starts it; two are refused.
run env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" timeout 3 "$prefix/bin/kestrane" "$source/tests/data/po-plain.x12"
[ "$status" -eq 124 ] || fail "installed kestrane with a purchase order did not stay open: status $status, '$(cat "$work/err")'"
run "$prefix/bin/kestrane" a.x12 b.x12
[ "$status" -eq 2 ] && grep -q 'opens one purchase order' "$work/err" ||
    fail "kestrane with two files: status $status, printed '$(cat "$work/out" "$work/err")'"

desktop-file-validate "$prefix/share/applications/org.kestrane.Kestrane.desktop" ||
    fail "desktop-file-validate rejects the desktop entry"
# The file type is read by shared-mime-info: globs and magic of application/edi-x12.
mkdir -p "$work/mime/packages"
cp "$prefix/share/mime/packages/org.kestrane.Kestrane.xml" "$work/mime/packages/"
if update-mime-database "$work/mime" 2>"$work/err"; then
    for glob in '*.x12' '*.edi'; do
        grep -qF "application/edi-x12:$glob" "$work/mime/globs2" || fail "the file type lacks the glob $glob"
    done
    grep -qF '[50:application/edi-x12]' "$work/mime/magic" || fail "the file type has no magic"
else
    fail "update-mime-database rejects the file type: $(cat "$work/err")"
fi
# Pedantic: the one note allowed is the upper case in the id, which the desktop
# entry's name and the icon's share and which cannot change without breaking them.
metainfo=$prefix/share/metainfo/org.kestrane.Kestrane.metainfo.xml
appstreamcli validate --no-net --strict --pedantic --explain "$metainfo" >"$work/out" ||
    fail "appstreamcli rejects the metainfo: $(cat "$work/out")"
notes=$(grep -E '^[EWIP]: ' "$work/out" | grep -v ' cid-contains-uppercase-letter ' || true)
[ -z "$notes" ] || fail "appstreamcli finds more than the upper-case id: $notes"
grep -qF "<release version=\"$version\" date=\"$(dpkg-parsechangelog -l "$source/CHANGELOG" -S Timestamp | xargs -I{} date -u -d @{} +%F)\">" "$metainfo" ||
    fail "the metainfo's release is not CHANGELOG's latest entry"
grep -qF '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT licence"
for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
done

# The Debian package holds the same tree under /usr and names what ldd cannot see.
"$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
deb=$(ls "$work"/package/kestrane_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -z "$deb" ]; then
    fail "cpack wrote no kestrane_${version}_*.deb"
else
    contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
    for file in ./usr/bin/kestrane ./usr/bin/kestrane-check ./usr/share/kestrane/810_X12-4010.sef ./usr/share/kestrane/997_X12-4010.sef \
                ./usr/share/applications/org.kestrane.Kestrane.desktop \
                ./usr/share/icons/hicolor/scalable/apps/org.kestrane.Kestrane.svg \
                ./usr/share/metainfo/org.kestrane.Kestrane.metainfo.xml \
                ./usr/share/mime/packages/org.kestrane.Kestrane.xml \
                ./usr/share/man/man1/kestrane.1.gz ./usr/share/man/man1/kestrane-check.1.gz \
                ./usr/share/doc/kestrane/copyright ./usr/share/doc/kestrane/changelog.gz; do
        grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
    done
    [ "$(dpkg-deb --field "$deb" Package)" = kestrane ] || fail "the package is not named kestrane"
    [ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
    depends=$(dpkg-deb --field "$deb" Depends)
    names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
    for dependency in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6 libsqlite3-0 qt6-qpa-plugins fonts-liberation; do
        grep -qxF "$dependency" <<<"$names" || fail "Depends lacks $dependency: $depends"
    done
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) of the installed tree failed" >&2; exit 1; }
echo "installed tree and package: all checks passed"
