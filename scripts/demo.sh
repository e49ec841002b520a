#!/usr/bin/env bash
# The main job: set up and build, generate the sample sheets, compose the
# mosaic in all three output forms and show where everything is.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
"$root/scripts/build.sh" "$build"

out="$root/demo-output"
data="$out/sample-data"
mosaic="$build/host/quilvane-mosaic"
rm -rf "$out"
mkdir -p "$out"

echo "== Sample data"
"$build/tools/sampledata/quilvane-sampledata" "$data"
# Read line by line: the clone's path may hold any character sed would take.
sources=()
while IFS= read -r name; do sources+=("$data/$name"); done <"$data/sources.lst"

echo
echo "== Tables (quilvane-mosaic --report)"
"$mosaic" "$data/output.txt" "${sources[@]}" --report --dump "$out/coefficients.txt"

echo
echo "== TIFF written by the engine"
"$mosaic" "$data/output.txt" "${sources[@]}" -o "$out/mosaic-engine.tif"
echo
echo "== Raw row file converted by lindorra"
"$mosaic" "$data/output.txt" "${sources[@]}" -f lindorra -o "$out/mosaic-lindorra.tif"
echo
echo "== Raw row file compressed by ostrevo"
"$mosaic" "$data/output.txt" "${sources[@]}" -f ostrevo -o "$out/mosaic.ecw"

echo
echo "== Checks"
for t in mosaic-engine.tif mosaic-lindorra.tif; do
  if tiffcmp "$out/$t" "$data/expected.tif" >/dev/null; then
    echo "$t matches the independently computed sample-data/expected.tif pixel for pixel"
  else
    echo "$t differs from sample-data/expected.tif" >&2
    exit 1
  fi
done

cat <<EOT

== Results in $out
  mosaic-engine.tif    + mosaic-engine.tfw    TIFF written by the engine
  mosaic-lindorra.tif  + mosaic-lindorra.tfw  TIFF written by lindorra from the raw row file
  mosaic.ecw           + mosaic.eww           wavelet-compressed image (JPEG 2000 inside) by ostrevo
  coefficients.txt                            every table's fitted coefficients
  sample-data/                                source sheets (.tif + .txt tables), output.txt,
                                              expected.tif (the mosaic worked out independently)
World files place the mosaics in map metres (no projection is attached), e.g.
  gdalinfo "$out/mosaic.ecw"   or open the .tif/.ecw in QGIS.
EOT
