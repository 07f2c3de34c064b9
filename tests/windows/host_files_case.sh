#!/usr/bin/env bash
# host_files_check.exe under Wine, in a fresh working directory; its own output
# says what differs.
set -uo pipefail
exe=$1
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One level down, so that names climbing out with ".." stay in the scratch directory.
mkdir "$work/run"
cd "$work/run"
output=$(wine "$exe" | tr -d '\r')
status=$?
echo "$output"
[ "$status" = 0 ] && [ "$output" = "host files: ok" ]
