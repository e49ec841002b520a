#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when
# any is missing. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config file
  libtiff-dev libtiff-tools
  libopenjp2-7-dev libopenjp2-tools libopenjph-dev
  libgdal-dev gdal-bin  # georeferencing, CRS, .aux.xml, overviews and COG in the host
  python3-gdal  # GDAL's COG validator, for the tests of the COG made in bands
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  clang-format-14  # the format check of scripts/test.sh
  python3-distributed python3-dask  # the cluster driver and its tests
  chromium  # headless, the browser the tests of the --html page open it in
  locales  # sources of the decimal-comma locale the tests build for themselves
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "Missing packages and no root rights: apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
