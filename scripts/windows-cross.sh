#!/usr/bin/env bash
# Cross-builds the engine for 32-bit Windows (quilvane.dll, i686 MinGW-w64)
# and checks its export table. Safe to run again: installed packages, the
# cross libtiff and the build tree are reused.
#
#   scripts/windows-cross.sh [BUILD_DIR]          (default: build-win32)
#
# Environment:
#   QUILVANE_WIN32_DEPS  where libtiff/zlib are built and installed for i686
#                        (default: build-win32-deps beside the build dir)
#   QUILVANE_WIN32_ALL=1 also try the converters and the host (POSIX-specific
#                        in places); by default only the engine library
#   QUILVANE_WIN32_WINE=1 install wine (and, where this machine cannot run
#                        32-bit x86 code, qemu-user) and run the small export
#                        test program under it
# Needs root (or sudo) only when packages or apt sources are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win32}
deps=${QUILVANE_WIN32_DEPS:-$build-deps}
prefix=$deps/prefix
all=${QUILVANE_WIN32_ALL:-0}
wine=${QUILVANE_WIN32_WINE:-0}
triplet=i686-w64-mingw32
t0=$SECONDS
step() { echo "== [$((SECONDS - t0)) s] $*"; }

run=()
if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then run=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
apt_install() {
  "${run[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=600 --no-install-recommends "$@" >/dev/null
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
apt_updated=0
apt_update() {
  "${run[@]}" apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null
  apt_updated=1
}
# The Debian mirror this machine already uses, for the extra source lists.
mirror() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk '/^URIs:/ && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources
  else
    awk '$1 == "deb" && !/security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list
  fi
}
add_source() {  # add_source FILE TYPE SUITES
  [ -f "$1" ] && return 0
  printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    "$2" "$(mirror)" "$3" | "${run[@]}" tee "$1" >/dev/null
  apt_updated=0
}

# ---- cross toolchain ---------------------------------------------------------
step "packages: MinGW-w64 i686 toolchain, cmake, ninja"
need=()
for p in g++-mingw-w64-i686 binutils-mingw-w64-i686 cmake ninja-build; do
  installed "$p" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt_update
  apt_install "${need[@]}"
fi

# ---- static libtiff (with zlib) for i686 --------------------------------------
# Debian ships no MinGW libtiff, so build Debian's own sources (with Debian's
# fixes applied) as static libraries; the DLL then needs only system DLLs.
if [ ! -f "$prefix/lib/libtiff.a" ]; then
  step "sources: tiff and zlib from Debian (apt-get source)"
  need=()
  for p in dpkg-dev xz-utils bzip2; do installed "$p" || need+=("$p"); done
  # Source lists for bookworm main only: the security suite's source files
  # are not always on the mirror.
  if ! grep -qs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
       /etc/apt/sources.list.d/*.sources; then
    add_source /etc/apt/sources.list.d/quilvane-debsrc.sources deb-src "bookworm bookworm-updates"
  fi
  if [ ${#need[@]} -gt 0 ] || [ $apt_updated -eq 0 ]; then apt_update; fi
  [ ${#need[@]} -gt 0 ] && apt_install "${need[@]}"
  rm -rf "$deps/src" "$deps/zlib-build" "$deps/tiff-build"
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -q tiff zlib >apt-source.log 2>&1) ||
    { cat "$deps/src/apt-source.log"; exit 1; }

  step "zlib: static build for $triplet"
  cp -a "$deps"/src/zlib-*/ "$deps/zlib-build"
  (cd "$deps/zlib-build" &&
     CHOST=$triplet ./configure --static --prefix="$prefix" >/dev/null &&
     make -j2 libz.a >/dev/null && make install >/dev/null)

  step "libtiff: static build for $triplet"
  tiff_src=("$deps"/src/tiff-*/)
  cmake -S "${tiff_src[0]}" -B "$deps/tiff-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQUILVANE_WIN32_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
    -Dlibdeflate=OFF -Dzlib=ON -Dpixarlog=ON >"$deps/tiff-configure.log"
  cmake --build "$deps/tiff-build" --parallel 2 >/dev/null
  cmake --install "$deps/tiff-build" >/dev/null
else
  step "libtiff: reusing $prefix"
fi

# ---- the project ---------------------------------------------------------------
step "configure $build"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DQUILVANE_WIN32_PREFIX="$prefix" \
  -DQUILVANE_BUILD_TESTS=OFF -DQUILVANE_BUILD_BENCHMARKS=OFF -DQUILVANE_BUILD_FUZZERS=OFF \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }

step "build quilvane.dll"
cmake --build "$build" --parallel 2 --target quilvane

step "export table of quilvane.dll"
objects=$(find "$build/engine/CMakeFiles/quilvane_engine.dir" -name '*.obj' | sort)
# shellcheck disable=SC2086
"$root/scripts/check-dll-exports.sh" "$build/engine/quilvane.dll" \
  "$root/engine/exports/quilvane.def" "$root/include/quilvane/quilvane.h" $objects

step "build lindorra.exe"
cmake --build "$build" --parallel 2 --target lindorra

if [ "$all" = 1 ]; then
  # Known not to build yet: the ECW converter (needs a cross-built OpenJPEG
  # and std::thread, which the default win32-thread MinGW lacks), the host
  # and the sample-data tool (POSIX process and directory calls).
  step "build everything else (converters, host, tools)"
  cmake --build "$build" --parallel 2 -- -k 0 || echo "(some targets do not build for Windows yet)"
fi

# ---- optional: load the DLL under wine -------------------------------------------
if [ "$wine" = 1 ]; then
  step "packages: wine (32-bit)"
  if ! installed wine32:i386; then
    dpkg --print-foreign-architectures | grep -qx i386 || "${run[@]}" dpkg --add-architecture i386
    apt_update
    apt_install wine wine32:i386
  fi
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    # Some virtual machines run no 32-bit x86 code at all; run it through
    # qemu-user then. Bookworm's qemu 7.2 makes each wine start take about a
    # minute (it ignores MAP_FIXED_NOREPLACE), the backports one does not.
    step "no 32-bit x86 here: qemu-user from bookworm-backports for i386 programs"
    if ! installed qemu-user || ! dpkg --compare-versions "$(dpkg-query -W -f='${Version}' qemu-user)" ge 1:8; then
      add_source /etc/apt/sources.list.d/quilvane-backports.sources deb bookworm-backports
      apt_update
      apt_install -t bookworm-backports qemu-user
    fi
    mountpoint -q /proc/sys/fs/binfmt_misc ||
      "${run[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    # The kernel decodes the \x escapes of the magic and mask itself.
    # shellcheck disable=SC2028
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
      echo ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
        "${run[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null
    /usr/lib/wine/wine --version >/dev/null
  fi

  step "build the export test program"
  $triplet-g++ -std=c++17 -O2 -Wall -Wextra -static-libgcc -static-libstdc++ \
    -I"$root/include" -o "$build/export_load_test.exe" "$root/tests/windows/export_load_test.cpp"

  step "run it under wine"
  export WINEPREFIX=$deps/wineprefix WINEARCH=win32 WINEDEBUG=-all
  unset DISPLAY
  mkdir -p "$WINEPREFIX"
  wineserver -p  # one server for all the processes below
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  [ -f "$WINEPREFIX/system.reg" ] || wine wineboot -i >/dev/null 2>&1
  cp "$build/engine/quilvane.dll" "$build/export_load_test.exe" "$deps/"
  (cd "$deps" && wine export_load_test.exe quilvane.dll)

  step "run lindorra.exe under wine: 4 x 2 raw rows to a TIFF"
  job=$deps/lindorra-run
  rm -rf "$job" && mkdir -p "$job"
  printf 'QUILVANE' > "$job/img.kqr"
  printf 'img.kqr\r\n1\r\n4\r\n2\r\n' > "$job/inparam.txt"
  (cd "$job" && wine "$build/converters/tiff/lindorra.exe" </dev/null >lindorra.out) ||
    { cat "$job/lindorra.out"; echo "FAIL: lindorra.exe exited with an error"; exit 1; }
  if [ -e "$job/img.kqr" ] || ! grep -q QUILVANE "$job/img.tif" ||
     { command -v tiffinfo >/dev/null && ! tiffinfo "$job/img.tif" 2>/dev/null | grep -q 'Image Width: 4 Image Length: 2'; }; then
    cat "$job/lindorra.out"; echo "FAIL: lindorra.exe did not turn the raw rows into a 4 x 2 TIFF"; exit 1
  fi
  echo "ok: lindorra.exe wrote img.tif and removed the raw row file"
fi
step "done"
