#!/usr/bin/env bash
# install_check.sh BUILD_DIR SOURCE_DIR
# Installs the build into a staging prefix and works from there only: the
# installed tethra-sim plays the cable, the installed slotio writes a file into
# its flash and reads it back, the manual pages render, and a project of the
# user's own builds a load-and-go program and a cartridge program with the
# installed kit (find_package(slotio)), which then run.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/slotio-install-XXXXXX)
stage=$work/prefix
export XDG_RUNTIME_DIR=$work/run
cleanup() {
  "$stage/bin/tethra-sim" stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install check: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$stage" >/dev/null
for f in bin/slotio bin/tethra-sim share/man/man1/slotio.1 share/man/man1/tethra-sim.1 \
  share/slotio/cmake/slotio-config.cmake share/slotio/hostio/hostio.h share/slotio/hostio/host_io_protocol.h \
  share/slotio/hostio/start.s \
  share/slotio/hostio/program.ld share/slotio/cartridge/start.s share/slotio/cartridge/cartridge.ld; do
  [ -e "$stage/$f" ] || fail "$f is not installed"
done
for page in slotio tethra-sim; do
  MANWIDTH=80 man -l "$stage/share/man/man1/$page.1" 2>&1 | grep -q "^NAME" || fail "$page.1 does not render"
done

slotio=$stage/bin/slotio
sim=$stage/bin/tethra-sim
mkdir -m 0700 "$XDG_RUNTIME_DIR"
cd "$work"
"$sim" start --rom buffered-pair:0016 --save none --time-scale 0.001
head -c 100000 /dev/urandom >game.bin
"$slotio" fw game.bin >fw.out || fail "slotio fw failed: $(cat fw.out)"
"$slotio" fr back.bin 0 100000 >fr.out || fail "slotio fr failed: $(cat fr.out)"
cmp game.bin back.bin || fail "what slotio read back is not what it wrote"

# A project of the user's own, outside the source tree, with only the
# installed kit to build from.
mkdir user
cp "$source/examples/hello/hello.c" user/
cat >user/cart.c <<'PROGRAM'
/* Puts the display in bitmap mode 3 and paints its first pixel red. */
#include <stdint.h>
int main(void) {
  *(volatile uint16_t*)0x04000000 = 0x0403;
  *(volatile uint16_t*)0x06000000 = 0x001F;
  return 0;
}
PROGRAM
cat >user/CMakeLists.txt <<'PROJECT'
cmake_minimum_required(VERSION 3.25)
project(user_programs LANGUAGES NONE)
find_package(slotio REQUIRED)
slotio_target_program(hello SOURCES hello.c C_LIBRARY)
slotio_cartridge_program(cart SOURCES cart.c)
PROJECT
cmake -S user -B user/build -DCMAKE_PREFIX_PATH="$stage" >user.log 2>&1 || fail "configure: $(cat user.log)"
grep -qx "slotio_DIR:PATH=$stage/share/slotio/cmake" user/build/CMakeCache.txt || fail "the kit was not found in the prefix"
cmake --build user/build >>user.log 2>&1 || fail "build: $(cat user.log)"

"$slotio" user/build/hello.bin >hello.out || fail "hello.bin did not run: $(cat hello.out)"
grep -q "Hello from the target machine" hello.out || fail "hello.bin printed: $(cat hello.out)"

"$sim" stop
"$sim" start --rom mask --rom-file "$work/user/build/cart.bin" --save none
"$sim" boot-cartridge
for _ in $(seq 100); do
  "$sim" status | grep -q "halt (firmware call 2)" && break
  sleep 0.05
done
"$sim" status | grep -q "halt (firmware call 2)" || fail "cart.bin did not run: $("$sim" status)"
echo "install check: installed slotio, tethra-sim, manual pages and kit all work"
