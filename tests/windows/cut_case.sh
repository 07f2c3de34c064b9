#!/usr/bin/env bash
# slotio.exe cut short under Wine, through cable_bridge.exe as in cable_case.sh:
#
#   cut_case.sh CASE SLOTIO_EXE TETHRA_SIM CABLE_BRIDGE PREFIX CTRL_C_RUN
#
#   ctrl_c_fr, ctrl_c_fw  Ctrl+C (ctrl_c_run.exe's CTRL_C_EVENT in the
#       console slotio.exe shares with it) once the progress shows: the run
#       prints "Run interrupted." on a line of its own and exits with -1, the
#       user's files are as they were, and the next runs work.
#   restart  the target restarts (tethra-sim power-cycle) under FR, FW, FE,
#       SR and SW: each ends with one line and -1 rather than waiting for
#       ever, and the next run works.
set -uo pipefail
source "$(dirname "$0")/bridge_up.sh"
case_name=$1 slotio_exe=$2 tethra_sim=$3 bridge=$4 prefix=$5 ctrl_c_run=$6

fail() { echo "$case_name: $*" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all
work=$(mktemp -d /tmp/slotio-exe-cut.XXXXXX)
dir=$work/run
relay_pid='' bridge_pid=''
cleanup() {
  for pid in $bridge_pid $relay_pid; do
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  if [ -S "$dir/tethra/control" ]; then "$tethra_sim" stop --dir "$dir/tethra" > /dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT
command -v socat > /dev/null || fail "socat is not installed (scripts/setup installs it)"

mkdir -p "$dir"
cp "$slotio_exe" "$dir/slotio.exe"
cp "$ctrl_c_run" "$dir/ctrl_c_run.exe"
cd "$dir"
random_file() { LC_ALL=C awk -v n="$2" -v seed="$3" 'BEGIN { srand(seed); for (i = 0; i < n; i++) printf "%c", int(rand() * 256) }' > "$1"; }

case $case_name in
  ctrl_c_fr | ctrl_c_fw) sim_options="--rom buffered-pair:0016 --save none --time-scale 0.01" ;;
  restart) sim_options="--rom buffered-pair:0016 --save flash8m --time-scale 1" ;;
  *) fail "unknown case" ;;
esac
"$tethra_sim" start --dir "$dir/tethra" $sim_options > /dev/null || fail "tethra-sim did not start"
start_relay_and_bridge "$dir/tethra/cable0"

failed=0
check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$3" "$2"
    failed=1
  fi
}
# run NAME ARGUMENT...: slotio.exe's output in NAME.out, its status in $status.
run() {
  local name=$1
  shift
  timeout 120 wine slotio.exe "$@" > "$name.raw" 2>&1
  status=$?
  sed 's/\r$//' "$name.raw" > "$name.out"
}
# no_temporary_files: FR writes NAME.slotio-tmp... until it commits.
no_temporary_files() {
  local left
  left=$(ls | grep 'slotio-tmp' || true)
  check "temporary files left" "$left" ""
}

if [ "$case_name" != restart ]; then
  random_file data.bin 1048576 23
  random_file small.bin 4096 24
  printf "the user's old file" > old.bin
  cp data.bin data.before
  run fe fe
  check "fe exits" "$status" 0
  if [ "$case_name" = ctrl_c_fr ]; then
    arguments=(fr old.bin) sign=RR tail='R
Run interrupted.'
  else
    arguments=(fw data.bin) sign=WW tail='W
Run interrupted.'
  fi
  timeout 120 wine ctrl_c_run.exe cut.raw "$sign" slotio.exe "${arguments[@]}" 2> cut.err
  status=$?
  sed 's/\r$//' cut.raw > cut.out
  check "${arguments[*]} cut by Ctrl+C exits" "$status" 255
  check "the end of its output" "$(tail -c $((${#tail} + 1)) cut.out)" "$tail"
  check "Run interrupted. lines" "$(grep -c 'Run interrupted' cut.out)" 1
  if [ "$status" != 255 ]; then cat cut.out cut.err; fi
  check "old.bin" "$(cat old.bin)" "the user's old file"
  cmp -s data.bin data.before || check "data.bin" "changed" "as it was"
  no_temporary_files
  # The next runs: a write, and a read of what it wrote.
  run next_fw fw small.bin
  check "the next fw exits" "$status" 0
  run next_fr fr back.bin 0 0x1000
  check "the next fr exits" "$status" 0
  cmp -s back.bin small.bin || check "back.bin" "differs" "small.bin"
  [ "$failed" = 0 ] || cat next_fw.out next_fr.out
else
  random_file data.bin 1048576 19
  random_file save.bin 1040384 20
  restarted='Error: the target restarted during the operation.'
  for c in "fr out.bin:RR" "fw data.bin:WW" "fe:EE" "sr save_out.bin:RR" "sw save.bin:WW"; do
    read -ra arguments <<< "${c%%:*}"
    sign=${c##*:}
    timeout 120 wine slotio.exe "${arguments[@]}" > cut.raw 2>&1 &
    pid=$!
    for _ in $(seq 3000); do
      grep -q "$sign" cut.raw && break
      sleep 0.01
    done
    "$tethra_sim" power-cycle --dir "$dir/tethra" > /dev/null || check "power-cycle" failed ok
    wait "$pid"
    status=$?
    sed 's/\r$//' cut.raw > cut.out
    check "${arguments[*]} under a restart exits" "$status" 255
    check "${arguments[*]}: its last line" "$(tail -n 1 cut.out)" "$restarted"
    run next fr next.bin 0 0x1000
    check "the fr after ${arguments[*]} exits" "$status" 0
  done
  no_temporary_files
fi
if [ "$failed" != 0 ]; then
  echo "--- bridge"
  cat "$work/bridge.err"
fi
exit $failed
