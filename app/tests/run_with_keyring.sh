#!/bin/sh
# Runs a test binary inside a private D-Bus session whose gnome-keyring is
# unlocked, with a throw-away home, so no real keyring is touched.
# Exits 77 (skipped) when the tools are missing.
set -u
test_binary=$1
command -v dbus-run-session >/dev/null 2>&1 || exit 77
command -v gnome-keyring-daemon >/dev/null 2>&1 || exit 77
home=$(mktemp -d /tmp/veltmark-keyring.XXXXXX)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_RUNTIME_DIR=$home timeout 1100 dbus-run-session -- sh -c '
    printf "veltmark-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77
    VELTMARK_TEST_KEYRING=1 exec "$0"' "$test_binary"
