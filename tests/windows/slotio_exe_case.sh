#!/usr/bin/env bash
# slotio.exe under Wine, one case per call: slotio_exe_case.sh SLOTIO_EXE CASE
# Runs in a fresh working directory; compares the whole output (line ends
# taken as the Windows console writes them) and the exit status.
set -uo pipefail
exe=$1
case_name=$2
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

banner='*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************'
usage='FLASH READ ------- slotio fr file_name [start_offset len(?? ??k ??m)]
FLASH WRITE ------ slotio fw file_name [start_offset len(?? ??k ??m)]
FLASH APEND ------ slotio fa file_name
FLASH ALL ERASE -- slotio fe
SAVE READ -------- slotio sr file_name [start_offset len(?? ??k ??m)]
SAVE WRITE ------- slotio sw file_name [start_offset len(?? ??k ??m)]
PGM LOAD & GO ---- slotio pgm_file [d]'
not_found="Error can't found Tethra USB !!."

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

# With pipefail the substitution's status is wine's, unless tr itself fails.
output=$(wine "$exe" "${args[@]}" | tr -d '\r')
status=$?
failed=0
if [ "$output" != "$expected" ]; then
  echo "output differs:"; diff <(printf '%s\n' "$expected") <(printf '%s\n' "$output"); failed=1
fi
if [ "$status" != 255 ]; then
  echo "exit status $status, expected 255"; failed=1
fi
exit $failed
