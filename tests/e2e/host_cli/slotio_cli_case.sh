#!/usr/bin/env bash
# The Linux slotio binary with no virtual cable running, in a runtime
# directory of its own: slotio_cli_case.sh SLOTIO CASE
set -uo pipefail
slotio=$1
case_name=$2
source "$(dirname "$0")/../../support/expect_run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
cd "$work"

case $case_name in
  no_socket_directory) args=(fe) ;;
  # A socket name left behind by a cable that is gone: nothing accepts there.
  dead_cable_name) mkdir -m 700 tethra; : > tethra/cable0; args=(fe) ;;
  program_no_cable) printf 'abc' > prog.bin; args=(prog.bin) ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
expected="$SLOTIO_BANNER
$SLOTIO_NOT_FOUND"

expect_run "$expected" 255 "$slotio" "${args[@]}"
