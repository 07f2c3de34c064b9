#!/usr/bin/env bash
# The Wine prefix that the cable cases share, made once per test run:
#   wine_prefix.sh create PREFIX   a new prefix, with its wineserver kept running
#   wine_prefix.sh remove PREFIX   ends that prefix's wineserver, removes the prefix
# Only this prefix's wineserver is touched.
set -euo pipefail
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all
# No installers for .NET or HTML: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -d "$WINEPREFIX" ]; then
  wineserver -k > /dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
if [ "$action" = create ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i > /dev/null 2>&1
  wineserver -w
  # Kept alive between the cases, so that each starts its programs at once.
  wineserver -p < /dev/null > /dev/null 2>&1
fi
