#!/usr/bin/env bash
# The main job: build, then compose a small mosaic through the engine's exports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
echo "Engine built: $root/build/engine/libquilvane.so"
