#!/bin/sh
# Installs the build into a scratch prefix and checks that a desktop finds what it needs there:
# the program, a valid desktop entry that starts it, and the icon the entry names.
# Usage: check_install.sh BUILD_FOLDER SCRATCH_PREFIX
set -eu
build=$1
prefix=$2
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
entry=$prefix/share/applications/orvellan.desktop
[ -x "$prefix/bin/orvellan" ] || fail "no executable $prefix/bin/orvellan"
[ -f "$entry" ] || fail "no desktop entry $entry"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects $entry"
grep -qx 'Exec=orvellan' "$entry" || fail "the entry does not start orvellan"
grep -q '^Categories=.*Network;' "$entry" && grep -q '^Categories=.*IRCClient;' "$entry" ||
  fail "the entry is not in the Network and IRCClient categories"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no icon $icon in hicolor"
rm -rf "$prefix"
