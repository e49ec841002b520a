#!/bin/sh
# compose_here.sh COMPOSE_MOSAIC WORK
# Writes the test data and composes the mosaic with this platform's build:
# the program's own checks (every source shows, rows complete) must pass.
set -eu
compose=$1 work=$2
rm -rf "$work"
mkdir -p "$work/data"
"$compose" make "$work/data"
cd "$work/data"
"$compose" run ../mosaic
