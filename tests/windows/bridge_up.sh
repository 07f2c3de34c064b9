# Sourced by the cable cases: start_relay_and_bridge SOCKET [BRIDGE_OPTION...]
# starts a socat relay from a free loopback TCP port to the cable socket
# SOCKET, then cable_bridge.exe ($bridge) on that port in the Wine prefix
# $WINEPREFIX, and returns once the bridge serves the cable's pipes. Sets
# relay_pid and bridge_pid (for the caller's cleanup); logs go to $work; a
# failure ends the script through the caller's fail().
start_relay_and_bridge() {
  local socket=$1 attempt
  shift
  # A port another program took makes socat end at once, and another is tried.
  for attempt in $(seq 20); do
    port=$((20000 + RANDOM % 40000))
    socat -d -d "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" "UNIX-CONNECT:$socket" 2> "$work/relay.log" &
    relay_pid=$!
    for _ in $(seq 100); do
      grep -q 'listening on' "$work/relay.log" && break 2
      kill -0 "$relay_pid" 2> /dev/null || break
      sleep 0.02
    done
    wait "$relay_pid" 2> /dev/null
    relay_pid=''
  done
  [ -n "$relay_pid" ] || fail "socat found no free port: $(cat "$work/relay.log")"

  wine "$bridge" "$port" "$@" > "$work/bridge.out" 2> "$work/bridge.err" &
  bridge_pid=$!
  for _ in $(seq 600); do
    grep -q '^ready' "$work/bridge.out" && break
    kill -0 "$bridge_pid" 2> /dev/null || fail "cable_bridge.exe ended: $(cat "$work/bridge.err")"
    sleep 0.05
  done
  grep -q '^ready' "$work/bridge.out" || fail "cable_bridge.exe is not ready"
}
