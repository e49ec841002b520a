#!/usr/bin/env bash
# The 32-bit Windows build and its proof. Cross-compiles the three
# deliverables with MinGW-w64 (i686): quilvane.dll with its __stdcall import
# library, lindorra.exe and ostrevo.exe, against static zlib, libtiff and
# OpenJPEG built from Debian's source packages. Checks the DLL's export table
# and that nothing needs a DLL beyond the system's. Then, under wine, runs
# the Windows programs against the Linux build's (see tests/windows/).
#
#   scripts/windows-cross.sh [--prepare] [BUILD_DIR]   (default: build-win32)
#
# --prepare only installs the packages, builds the static libraries and makes
# wine ready, so that scripts/test.sh can do that while the fuzzers run.
#
# Environment:
#   QUILVANE_LINUX_BUILD  Linux build tree whose programs are the reference
#                         (default: build; what is missing there is built)
#   QUILVANE_WIN32_WINE   auto (default): install and bring up wine; where that
#                         cannot be done, say so and skip the wine runs.
#                         1: not being able to is an error. 0: no wine runs.
# Needs root (or sudo) only while packages or apt sources are missing. Safe to
# run again: the static libraries are cached in BUILD_DIR/deps (rebuilt when
# this recipe changes) and the wine prefix in BUILD_DIR/wineprefix.
# A wine run that starts and fails fails the script.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prepare_only=0
if [ "${1:-}" = --prepare ]; then prepare_only=1; shift; fi
build=${1:-$root/build-win32}
mkdir -p "$build"
build=$(cd "$build" && pwd)
linux=${QUILVANE_LINUX_BUILD:-$root/build}
deps=$build/deps
prefix=$deps/prefix
wine_mode=${QUILVANE_WIN32_WINE:-auto}
triplet=i686-w64-mingw32
toolchain=$root/cmake/mingw-i686.cmake
t0=$SECONDS
step() { echo "== [windows $((SECONDS - t0)) s] $*"; }

run=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then run=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  "${run[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@" >/dev/null
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
apt_update() { "${run[@]}" apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null; }
# The Debian mirror this machine already uses, for the extra source lists.
mirror() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources
  else
    awk '$1 == "deb" && !/security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
      /etc/apt/sources.list
  fi
}
# add_source FILE TYPE SUITES: answers 0 when it added the file.
add_source() {
  [ -f "$1" ] && return 1
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$2" "$(mirror)" "$3" | "${run[@]}" tee "$1" >/dev/null
}

# ---- packages ------------------------------------------------------------------
tiff_options=(-Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
  -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF
  -Dlibdeflate=OFF -Dzlib=ON -Dpixarlog=ON)
openjpeg_options=(-DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_PKGCONFIG_FILES=ON -DBUILD_TESTING=OFF)
recipe="$(sha256sum "$toolchain" | cut -c1-16) zlib static;
tiff ${tiff_options[*]}; openjpeg ${openjpeg_options[*]} OPJ_STATIC"
build_deps=0
[ "$(cat "$prefix/recipe" 2>/dev/null)" = "$recipe" ] || build_deps=1

need=()
for p in g++-mingw-w64-i686-posix binutils-mingw-w64-i686 cmake ninja-build dpkg-dev xz-utils bzip2; do
  installed "$p" || need+=("$p")
done
update=0
[ ${#need[@]} -gt 0 ] && update=1
# Source lists for bookworm main only: the security suite's source files are
# not always on the mirror.
if [ $build_deps = 1 ] && ! grep -qs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list \
     /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; then
  add_source /etc/apt/sources.list.d/quilvane-debsrc.sources deb-src "bookworm bookworm-updates" && update=1
fi
wine_packages=0
if [ "$wine_mode" != 0 ] && { ! installed wine || ! installed wine32:i386; }; then
  wine_packages=1
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${run[@]}" dpkg --add-architecture i386 && update=1
  fi
  # qemu-user comes from there where this machine runs no 32-bit code.
  add_source /etc/apt/sources.list.d/quilvane-backports.sources deb bookworm-backports && update=1
fi
if [ $update = 1 ]; then
  step "apt-get update"
  apt_update
fi
if [ ${#need[@]} -gt 0 ]; then
  step "packages: ${need[*]}"
  apt_install "${need[@]}"
fi

# ---- wine, made ready in the background while the libraries and programs build
# Writes why it could not into $build/wine-setup.reason and fails.
prepare_wine() {
  local why=$build/wine-setup.reason
  rm -f "$why"
  if [ $wine_packages = 1 ]; then
    apt_install wine wine32:i386 || { echo "wine could not be installed" > "$why"; return 1; }
  fi
  /usr/lib/wine/wine --version >/dev/null 2>&1 && return 0
  # Some virtual machines run no 32-bit x86 code at all (i386 execve fails);
  # run it through qemu-user then. Bookworm's qemu 7.2 makes each wine start
  # take about a minute (it ignores MAP_FIXED_NOREPLACE), the backports one
  # does not.
  echo "no 32-bit x86 here: qemu-user from bookworm-backports for i386 programs"
  if ! installed qemu-user || ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user)" ge 1:8; then
    if add_source /etc/apt/sources.list.d/quilvane-backports.sources deb bookworm-backports; then apt_update; fi
    apt_install -t bookworm-backports qemu-user || { echo "qemu-user could not be installed" > "$why"; return 1; }
  fi
  if ! mountpoint -q /proc/sys/fs/binfmt_misc; then
    "${run[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
      { echo "binfmt_misc is not available to run i386 programs through qemu" > "$why"; return 1; }
  fi
  # The kernel decodes the \x escapes of the magic and mask itself.
  # shellcheck disable=SC2028
  [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
    echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
      "${run[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null ||
      { echo "i386 programs could not be registered with binfmt_misc" > "$why"; return 1; }
  /usr/lib/wine/wine --version >/dev/null 2>&1 ||
    { echo "wine does not start even through qemu-user" > "$why"; return 1; }
}
wine_job="" wine_server=0
# Leave nothing running: neither apt in the background nor a wineserver.
cleanup() {
  if [ -n "$wine_job" ]; then wait "$wine_job" 2>/dev/null || true; fi
  if [ "$wine_server" = 1 ]; then wineserver -k >/dev/null 2>&1 || true; fi
}
trap cleanup EXIT
if [ "$wine_mode" != 0 ]; then
  [ $wine_packages = 1 ] && step "packages: wine (32-bit), in the background"
  prepare_wine >"$build/wine-setup.log" 2>&1 &
  wine_job=$!
fi

# ---- static zlib, libtiff and OpenJPEG for i686 ------------------------------
# Debian ships none of them for MinGW, so build Debian's own sources (with
# Debian's fixes) as static libraries: the DLL and programs then need only
# system DLLs. The stamp names everything that shapes them.
if [ $build_deps = 1 ]; then
  step "sources: tiff, zlib and openjpeg2 from Debian (apt-get source)"
  rm -rf "$deps"
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -q tiff zlib openjpeg2 >apt-source.log 2>&1) ||
    { cat "$deps/src/apt-source.log"; exit 1; }

  step "zlib: static build for $triplet"
  cp -a "$deps"/src/zlib-*/ "$deps/zlib-build"
  (cd "$deps/zlib-build" &&
     CHOST=$triplet CC=$triplet-gcc-posix ./configure --static --prefix="$prefix" >/dev/null &&
     make -j2 libz.a >/dev/null && make install >/dev/null)

  # build_static NAME SOURCE_DIR CMAKE_OPTION...
  build_static() {
    local name=$1 src=$2
    shift 2
    step "$name: static build for $triplet"
    cmake -S "$src" -B "$deps/$name-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DQUILVANE_WIN32_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/$name-configure.log" 2>&1
    cmake --build "$deps/$name-build" --parallel 2 >/dev/null
    cmake --install "$deps/$name-build" >/dev/null
  }
  sources=("$deps"/src/tiff-*/ "$deps"/src/openjpeg2-*/)
  build_static libtiff "${sources[0]}" "${tiff_options[@]}"
  build_static OpenJPEG "${sources[1]}" "${openjpeg_options[@]}"
  # openjpeg.h declares DLL imports unless told the library is static.
  sed -i 's/^Cflags: \(.*\)$/Cflags: \1 -DOPJ_STATIC/' "$prefix/lib/pkgconfig/libopenjp2.pc"
  printf '%s' "$recipe" > "$prefix/recipe"
else
  step "static libraries: reusing $prefix"
fi

if [ $prepare_only = 1 ]; then
  if [ -n "$wine_job" ] && ! wait "$wine_job"; then
    step "wine not ready: $(cat "$build/wine-setup.reason" 2>/dev/null)"
  fi
  wine_job=""
  step "prepared"
  exit 0
fi

# ---- the Linux reference programs ----------------------------------------------
if [ ! -f "$linux/CMakeCache.txt" ]; then
  step "Linux build (the reference)"
  "$root/scripts/build.sh" "$linux"
fi
step "Linux reference programs in $linux"
cmake --build "$linux" --parallel 2 --target compose_mosaic pnm_psnr lindorra >/dev/null

# ---- the project ---------------------------------------------------------------
step "configure $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQUILVANE_WIN32_PREFIX="$prefix" \
  -DQUILVANE_BUILD_TESTS=ON -DQUILVANE_BUILD_BENCHMARKS=OFF -DQUILVANE_BUILD_FUZZERS=OFF -DQUILVANE_OPENJPH=OFF \
  -DQUILVANE_LINUX_BUILD_DIR="$linux" >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }

step "build quilvane.dll, lindorra.exe, ostrevo.exe and the test programs"
cmake --build "$build" --parallel 2 >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }

step "export table and imports"
ctest --test-dir "$build" -L static --output-on-failure

# ---- under wine ----------------------------------------------------------------
bring_up_wine() {
  local ok=0
  if [ -n "$wine_job" ]; then wait "$wine_job" || ok=$?; fi
  wine_job=""
  if [ $ok -ne 0 ]; then
    skip_reason=$(cat "$build/wine-setup.reason" 2>/dev/null || echo "wine could not be made ready")
    sed 's/^/   wine setup: /' "$build/wine-setup.log"
    return 1
  fi
  export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all
  unset DISPLAY
  mkdir -p "$WINEPREFIX"
  wineserver -p || { skip_reason="wineserver does not start"; return 1; }  # one server for every run
  wine_server=1
  # wineboot also starts wine's background services, here with their output
  # on /dev/null: started by a test instead, they would inherit its output
  # pipe, and ctest would wait for them to close it.
  local boot=(wineboot)
  [ -f "$WINEPREFIX/system.reg" ] || { step "wine: new 32-bit prefix"; boot=(wineboot -i); }
  wine "${boot[@]}" </dev/null >/dev/null 2>&1 || { skip_reason="wineboot could not start wine"; return 1; }
}

skip_reason="QUILVANE_WIN32_WINE=0"
if [ "$wine_mode" != 0 ] && step "wine" && bring_up_wine; then
  step "under wine: the DLL by name and ordinal, the mosaic, lindorra.exe, ostrevo.exe"
  ctest --test-dir "$build" -L wine --output-on-failure --timeout 600
  step "windows: cross-build, export table and wine runs passed"
  exit 0
elif [ "$wine_mode" = 1 ]; then
  echo "FAIL: wine could not be brought up: $skip_reason"
  exit 1
fi
step "windows: cross-build and export table passed"
echo "== windows: WINE RUNS SKIPPED ($skip_reason): nothing was run under wine"
