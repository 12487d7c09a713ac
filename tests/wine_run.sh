#!/bin/sh
# Runs a test program of the Windows build under wine (the command after this
# script's name). A test program always writes before it ends; one that ends
# with a failure having written nothing was never started by wine, which a
# loaded machine now and then fails at: it touched nothing and is started
# again, up to three starts, and a last such failure says it is wine's. Wine
# also ends a program with status 0 that it ends itself, before the program's
# own end (a stack overflow, a server gone): a test program that ends with
# status 0 without having written its summary (SEAMVOL_SUMMARY, where it is
# set), which it writes at its end, fails here, saying so.
set -u
said=$(mktemp)
trap 'rm -f "$said"' EXIT
for start in 1 2 3; do
  "$@" >"$said"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$said" ]; then
    break
  fi
  echo "wine ended with status $status before the test program wrote anything" \
    "(start $start of 3): wine failed to start it, which is no result of the test ($*)" >&2
done
cat "$said"
if [ "$status" -eq 0 ] && [ -n "${SEAMVOL_SUMMARY:-}" ] &&
  ! grep -qF -- "$SEAMVOL_SUMMARY" "$said"; then
  echo "the test program ended with status 0 before its summary (\"$SEAMVOL_SUMMARY\"):" \
    "wine ended it, which is no pass ($*)" >&2
  exit 1
fi
exit "$status"
