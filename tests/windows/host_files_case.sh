#!/usr/bin/env bash
# host_files_check.exe under Wine, in a fresh working directory; its own output
# says what differs.
set -uo pipefail
exe=$1
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
output=$(wine "$exe" | tr -d '\r')
status=$?
echo "$output"
[ "$status" = 0 ] && [ "$output" = "host files: ok" ]
