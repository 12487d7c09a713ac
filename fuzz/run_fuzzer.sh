#!/bin/sh
# Runs a fuzz target for a bounded time on a copy of its seed corpus, so the
# run never writes into the source tree.
set -eu
fuzzer=$1
seconds=$2
seeds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R "$seeds"/. "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=300 "$work"
