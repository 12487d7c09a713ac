#!/bin/sh
# Runs a test program of the Windows build under wine (the command after this
# script's name). A test program always writes before it ends; one that ends
# with a failure having written nothing was most likely never started by
# wine, and this says so, so that wine's failure is not taken for the test's.
# It is not run again.
set -u
said=$(mktemp)
trap 'rm -f "$said"' EXIT
"$@" >"$said"
status=$?
cat "$said"
if [ "$status" -ne 0 ] && [ ! -s "$said" ]; then
  echo "wine ended with status $status before the test program wrote anything:" \
    "wine most likely failed to start it, which is no result of the test ($*)" >&2
fi
exit "$status"
