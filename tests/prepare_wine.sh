#!/bin/sh
# Prepares wine for the Windows build's tests: makes its prefix when it is
# not there yet and starts one wine server for every test program, so that no
# test meets a prefix in the making or a server starting up. Takes the command
# that runs a Windows program (the build's emulator). A failure here is
# wine's, and says so. What wine leaves running keeps no stream of the build
# open: its output goes to a file.
set -u
export WINEDEBUG=-all
prefix=${WINEPREFIX:-$HOME/.wine}
said=$(mktemp)
trap 'rm -f "$said"' EXIT

# One server, kept for five minutes after its last program; one that is running
# already serves as well.
mkdir -p "$prefix"
wineserver -p300 </dev/null >/dev/null 2>&1 || true

if [ -d "$prefix/drive_c" ] && "$@" cmd /c exit 0 </dev/null >"$said" 2>&1; then
  exit 0
fi
echo "making the wine prefix $prefix"
if ! wineboot -i </dev/null >"$said" 2>&1; then
  echo "wine could not make its prefix $prefix (wineboot -i): $(cat "$said")" >&2
  exit 1
fi
if ! "$@" cmd /c exit 0 </dev/null >"$said" 2>&1; then
  echo "wine cannot start a program in its prefix $prefix: $(cat "$said")" >&2
  exit 1
fi
