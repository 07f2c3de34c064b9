#!/usr/bin/env bash
# One row of cable_cases.txt: the same runs through slotio.exe under Wine and
# through the Linux slotio, each against a tethra-sim of its own started the
# same way, in a directory of its own holding the same files. The two must
# print the same (line ends aside), exit alike and leave the same files.
#
#   cable_case.sh TABLE NAME SLOTIO SLOTIO_EXE TETHRA_SIM CABLE_BRIDGE PREFIX [PROGRAM...]
#   cable_case.sh TABLE --names          the names of the rows
#
# slotio.exe reaches its tethra-sim through cable_bridge.exe, which serves the
# cable's pipes in the Wine prefix PREFIX (shared by all rows, one row at a
# time), and a socat relay from loopback TCP to the cable socket. The PROGRAM
# files are copied into both directories under their own names.
set -uo pipefail
source "$(dirname "$0")/bridge_up.sh"

table=$1
if [ "${2:-}" = --names ]; then
  sed -n 's/^\([a-z0-9_]*\) *|.*/\1/p' "$table"
  exit 0
fi
name=$2 slotio=$3 slotio_exe=$4 tethra_sim=$5 bridge=$6 prefix=$7
shift 7
programs=("$@")

fail() { echo "$name: $*" >&2; exit 1; }
trim() { local s=$1; s=${s#"${s%%[! ]*}"}; printf '%s' "${s%"${s##*[! ]}"}"; }

row=$(grep -E "^$name +\|" "$table") || fail "no such row in $table"
IFS='|' read -r _ sim_options bridge_options runs compared lines <<< "$row"
sim_options=$(trim "$sim_options")
bridge_options=$(trim "$bridge_options")
IFS=';' read -ra runs <<< "$runs"
IFS=';' read -ra lines <<< "$lines"
read -ra compared <<< "$compared"

export WINEPREFIX=$prefix WINEDEBUG=-all
work=$(mktemp -d /tmp/slotio-exe-case.XXXXXX)
lin=$work/linux win=$work/windows
relay_pid='' bridge_pid=''

stop_sim() {
  [ -S "$1/tethra/control" ] || return 0
  if ! "$tethra_sim" stop --dir "$1/tethra" > /dev/null 2>&1; then
    local pid
    pid=$(sed -n 's/.*started, pid \([0-9]*\).*/\1/p' "$1/tethra/daemon.log" | tail -1)
    [ -n "$pid" ] && kill "$pid" 2> /dev/null
  fi
}
cleanup() {
  # The bridge first: its end closes the relay's connection, so the relay's
  # child for it ends too.
  for pid in $bridge_pid $relay_pid; do
    kill "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  stop_sim "$lin"
  stop_sim "$win"
  rm -rf "$work"
}
trap cleanup EXIT

command -v socat > /dev/null || fail "socat is not installed (scripts/setup installs it)"

# Both directories hold the same files: one byte, 64 KB of pseudo-random
# data, the same as the copy example's input, 5,000 bytes of it in a
# subdirectory, and the programs.
mkdir -p "$lin/sub"
printf 'x' > "$lin/one.bin"
LC_ALL=C awk 'BEGIN { srand(7); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' > "$lin/data.bin"
cp "$lin/data.bin" "$lin/copy_in.bin"
head -c 5000 "$lin/data.bin" > "$lin/sub/in.bin"
for p in "${programs[@]}"; do cp "$p" "$lin/"; done
cp -r "$lin" "$win"

start_sim() {
  # Relative file names in the options name files of that directory.
  (cd "$1" && "$tethra_sim" start --dir "$1/tethra" --time-scale 0.01 $sim_options) || fail "tethra-sim did not start"
}
start_sim "$lin"
start_sim "$win"

start_relay_and_bridge "$win/tethra/cable0" $bridge_options

in_use="The cable is in use by another run of slotio; waiting until it is free."
# run_all DIR TOOL...: each run in DIR; a run "sim ..." is a control command
# of that directory's tethra-sim.
run_all() {
  local dir=$1 i=0
  shift
  for run in "${runs[@]}"; do
    run=$(trim "$run")
    if [ "${run%% *}" = sim ]; then
      "$tethra_sim" ${run#sim } --dir "$dir/tethra" > /dev/null || echo "tethra-sim ${run#sim } failed" >> "$work/sim_failures"
    else
      (cd "$dir" && XDG_RUNTIME_DIR=$dir timeout 120 "$@" $run) > "$dir/run$i.raw" 2> "$dir/run$i.err"
      echo $? > "$dir/run$i.status"
      # slotio says that the cable is in use when it has not answered the
      # set-up within a second, which a busy tethra-sim on a loaded machine
      # may take; slotio.exe has no such line.
      sed 's/\r$//' "$dir/run$i.raw" | grep -vxF -- "$in_use" > "$dir/run$i.out"
    fi
    i=$((i + 1))
  done
}
run_all "$lin" "$slotio" &
linux_runs=$!
run_all "$win" wine "$slotio_exe"
wait "$linux_runs"
stop_sim "$lin"
stop_sim "$win"

failed=0
if [ -s "$work/sim_failures" ]; then
  cat "$work/sim_failures"
  failed=1
fi
for ((i = 0; i < ${#runs[@]}; i++)); do
  [ -f "$lin/run$i.out" ] || continue
  if ! diff -u --label "slotio $(trim "${runs[i]}")" --label "slotio.exe" "$lin/run$i.out" "$win/run$i.out"; then
    failed=1
  fi
  if [ -f "$lin/run$i.status" ] && ! cmp -s "$lin/run$i.status" "$win/run$i.status"; then
    echo "run '$(trim "${runs[i]}")': slotio exits with $(cat "$lin/run$i.status"), slotio.exe with $(cat "$win/run$i.status")"
    failed=1
  fi
done
for f in "${compared[@]}"; do
  if [ -e "$lin/$f" ] && [ -e "$win/$f" ]; then
    cmp "$lin/$f" "$win/$f" || failed=1
  elif [ -e "$lin/$f" ] || [ -e "$win/$f" ]; then
    echo "$f is left by only one of the two"
    failed=1
  fi
done
# The Linux tool's own tests hold it to these lines; here they keep the two
# from agreeing on a run that went wrong for both.
for line in "${lines[@]}"; do
  line=$(trim "$line")
  [ -z "$line" ] && continue
  if ! grep -qxF -- "$line" "$lin"/run*.out; then
    echo "no run printed the line: $line"
    failed=1
  fi
done
if [ "$failed" != 0 ]; then
  echo "--- Linux runs"; cat "$lin"/run*.out
  echo "--- bridge"; cat "$work/bridge.err"
fi
exit $failed
