#!/usr/bin/env bash
# slotio.exe under Wine, one case per call: slotio_exe_case.sh SLOTIO_EXE CASE
# Runs in a fresh working directory; compares the whole output (line ends
# taken as the Windows console writes them) and the exit status.
set -uo pipefail
exe=$1
case_name=$2
export WINEDEBUG=-all
source "$(dirname "$0")/../support/expect_run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
banner=$SLOTIO_BANNER usage=$SLOTIO_USAGE not_found=$SLOTIO_NOT_FOUND

case $case_name in
  no_arguments) args=(); expected="$banner
$usage" ;;
  program_not_found) args=(nothere.bin); expected="$banner
Can't open NOTHERE.BIN file.
$usage" ;;
  operation_file_not_found) args=(fr nodir/out.bin); expected="$banner
Can't open nodir/out.bin file." ;;
  no_cable) args=(fe); expected="$banner
$not_found" ;;
  # The program is opened upper-cased, which finds the lower-case file on
  # Windows; the run then goes on to look for the cable.
  program_upper_cased_no_cable) printf 'abc' > prog.bin; args=(prog.bin d); expected="$banner
$not_found" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac

expect_run "$expected" 255 wine "$exe" "${args[@]}"
