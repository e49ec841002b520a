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
echo "== The same TIFF, its bands of rows run on an embedded Dask cluster (quilvane-cluster)"
mkdir -p "$out/cluster"
"$root/cluster/quilvane-cluster" --workers 2 --mosaic "$mosaic" -- \
  "$data/output.txt" "${sources[@]}" -o "$out/cluster/mosaic-engine.tif"
echo
echo "== Raw row file converted by lindorra"
"$mosaic" "$data/output.txt" "${sources[@]}" -f lindorra -o "$out/mosaic-lindorra.tif"
echo
echo "== Raw row file compressed by ostrevo"
"$mosaic" "$data/output.txt" "${sources[@]}" -f ostrevo -o "$out/mosaic.ecw"

echo
echo "== GeoTIFF sheets composed from their own georeferencing, no tables"
# The independently computed mosaic cut into four GeoTIFF quadrants (the
# sample data's made-up coordinates declared UTM 33N), lossless above and
# JPEG below, then put together again by their GeoTIFF tags alone.
geo="$out/geotiff-sheets"
mkdir -p "$geo"
read -r w h < <(gdalinfo "$data/expected.tif" | sed -n 's/^Size is \([0-9]*\), \([0-9]*\)$/\1 \2/p')
hw=$((w / 2))
hh=$((h / 2))
cut() {  # cut NAME XOFF YOFF WIDTH HEIGHT CREATION-OPTIONS...
  local name=$1 x=$2 y=$3 cw=$4 ch=$5
  shift 5
  gdal_translate -q -a_srs EPSG:32633 -srcwin "$x" "$y" "$cw" "$ch" "$@" "$data/expected.tif" "$geo/$name.tif"
}
cut nw 0 0 "$hw" "$hh" -co TILED=YES -co COMPRESS=LZW
cut ne "$hw" 0 $((w - hw)) "$hh" -co COMPRESS=DEFLATE
cut sw 0 "$hh" "$hw" $((h - hh)) -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR
cut se "$hw" "$hh" $((w - hw)) $((h - hh)) -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES
"$mosaic" --tr 1 --tap --overviews -o "$out/mosaic-geotiff.tif" --html "$out/report.html" "$geo"/*.tif
echo
echo "== The same as a Cloud Optimized GeoTIFF"
"$mosaic" -f cog -o "$out/mosaic-cog.tif" "$geo"/*.tif

echo
echo "== Checks"
# The lossless upper half of the GeoTIFF mosaic against expected.tif.
for f in "$out/mosaic-geotiff.tif" "$data/expected.tif"; do
  gdal_translate -q -of ENVI -srcwin 0 0 "$w" "$hh" "$f" "$out/upper-half-$(basename "$f" .tif).raw"
done
if cmp -s "$out/upper-half-mosaic-geotiff.raw" "$out/upper-half-expected.raw"; then
  echo "mosaic-geotiff.tif: its lossless upper half matches sample-data/expected.tif pixel for pixel"
else
  echo "mosaic-geotiff.tif differs from sample-data/expected.tif in its lossless upper half" >&2
  exit 1
fi
rm -f "$out"/upper-half-*
gdalinfo "$out/mosaic-geotiff.tif" | grep -E '^(Size is|Origin|Pixel Size)|PROJCRS|Overviews' | uniq
for f in mosaic-engine.tif mosaic-engine.tfw; do
  if cmp -s "$out/$f" "$out/cluster/$f"; then
    echo "cluster/$f is byte for byte $f"
  else
    echo "cluster/$f differs from $f" >&2
    exit 1
  fi
done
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
  cluster/                                    the engine's TIFF again, composed by quilvane-cluster
  mosaic-lindorra.tif  + mosaic-lindorra.tfw  TIFF written by lindorra from the raw row file
  mosaic.ecw           + mosaic.eww           wavelet-compressed image (JPEG 2000 inside) by ostrevo
  coefficients.txt                            every table's fitted coefficients
  sample-data/                                source sheets (.tif + .txt tables), output.txt,
                                              expected.tif (the mosaic worked out independently)
  mosaic-geotiff.tif   + .tfw, .tif.aux.xml, .tif.ovr
                                              from geotiff-sheets/ alone: CRS and external overviews
  mosaic-cog.tif                              the same as a Cloud Optimized GeoTIFF
  report.html                                 one page on mosaic-geotiff.tif: quick-look, footprints,
                                              overlaps, residuals, what needs attention, the run
                                              (one file; open it in any browser)
World files place the mosaics in map metres; the table-made ones carry no
projection, the GeoTIFF-made ones carry their sheets' CRS, e.g.
  gdalinfo "$out/mosaic-geotiff.tif"   or open any of them in QGIS.
EOT
