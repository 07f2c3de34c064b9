# Sourced by the test scripts that run slotio or slotio.exe (under Wine) once
# and hold it to its whole output: the texts every run prints, and the run.

SLOTIO_BANNER='*********** TETHRA USB CONSOLE TOOL Ver 3.541 ************'
SLOTIO_USAGE='FLASH READ ------- slotio fr file_name [start_offset len(?? ??k ??m)]
FLASH WRITE ------ slotio fw file_name [start_offset len(?? ??k ??m)]
FLASH APEND ------ slotio fa file_name
FLASH ALL ERASE -- slotio fe
SAVE READ -------- slotio sr file_name [start_offset len(?? ??k ??m)]
SAVE WRITE ------- slotio sw file_name [start_offset len(?? ??k ??m)]
PGM LOAD & GO ---- slotio pgm_file [d]'
SLOTIO_NOT_FOUND="Error can't found Tethra USB !!."

# expect_run EXPECTED_OUTPUT EXPECTED_STATUS COMMAND...
# Runs COMMAND; its output, with the line ends taken as the Windows console
# writes them, must be EXPECTED_OUTPUT and its exit status EXPECTED_STATUS.
# Prints what differs; returns 0 when both match, 1 otherwise.
expect_run() {
  local expected=$1 expected_status=$2 output status failed=0
  shift 2
  # With pipefail the substitution's status is the command's, unless tr fails.
  output=$(set -o pipefail; "$@" | tr -d '\r')
  status=$?
  if [ "$output" != "$expected" ]; then
    echo "output differs:"; diff <(printf '%s\n' "$expected") <(printf '%s\n' "$output"); failed=1
  fi
  if [ "$status" != "$expected_status" ]; then
    echo "exit status $status, expected $expected_status"; failed=1
  fi
  return $failed
}
