#!/usr/bin/env bash
# The Linux slotio binary with no virtual cable running, in a runtime
# directory of its own: slotio_cli_case.sh SLOTIO CASE
set -uo pipefail
slotio=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work
cd "$work"

banner='*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************'
not_found="Error can't found Tethra USB !!."

case $case_name in
  no_socket_directory) args=(fe) ;;
  # A socket name left behind by a cable that is gone: nothing accepts there.
  dead_cable_name) mkdir -m 700 tethra; : > tethra/cable0; args=(fe) ;;
  program_no_cable) printf 'abc' > prog.bin; args=(prog.bin) ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
expected="$banner
$not_found"

output=$("$slotio" "${args[@]}")
status=$?
failed=0
if [ "$output" != "$expected" ]; then
  echo "output differs:"; diff <(printf '%s\n' "$expected") <(printf '%s\n' "$output"); failed=1
fi
if [ "$status" != 255 ]; then
  echo "exit status $status, expected 255"; failed=1
fi
exit $failed
