#!/usr/bin/env bash
# man_page_check.sh PAGE [PROGRAM]
# The manual page renders through man with every groff warning on and none
# given; and, with PROGRAM, every lower-case word of the program's usage (its
# commands, options and faults) appears in the page, so that a command added
# to the program without its page fails here.
set -uo pipefail
page=$1
program=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

MANWIDTH=80 man --warnings=all -E UTF-8 -l "$page" >"$work/out" 2>"$work/err"
if [ -s "$work/err" ]; then
  echo "$page: man warns:"
  cat "$work/err"
  status=1
fi
if [ ! -s "$work/out" ]; then
  echo "$page: man rendered nothing"
  status=1
fi

if [ -n "$program" ]; then
  "$program" >"$work/usage" 2>&1 </dev/null
  # The page's source with roff's hyphen escapes as plain hyphens.
  sed 's/\\-/-/g' "$page" >"$work/source"
  # Leaves out the program's own complaint ("tethra-sim: no command given").
  for word in $(grep -v "^$(basename "$program"): " "$work/usage" | tr -d '[]|'); do
    [[ $word =~ ^(--)?[a-z][a-z0-9-]*$ ]] || continue
    if ! grep -qw -e "$word" "$work/source"; then
      echo "$page: does not mention '$word' from $(basename "$program")'s usage"
      status=1
    fi
  done
fi
exit $status
