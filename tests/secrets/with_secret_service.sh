#!/bin/sh
# Runs a test program inside a throwaway D-Bus session with a real Secret
# Service (gnome-keyring), unlocked, in a throwaway home, so that the real
# keyring of the user running the tests is never touched.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/data" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run"
export QUILLORY_TEST_SECRET_SERVICE=1
exec dbus-run-session -- sh -c '
  echo -n test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@"
