# Cross toolchain for the engine's original platform, 32-bit Windows, with
# Debian's MinGW-w64 (i686). Used by scripts/windows-cross.sh.
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   -DQUILVANE_WIN32_PREFIX=<prefix holding the cross-built static libtiff,
#                            zlib and OpenJPEG>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

# The posix thread model: gcc 12's win32 model has no std::thread, which the
# compression layer uses. Its libwinpthread is linked statically below.
set(QUILVANE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${QUILVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER  ${QUILVANE_MINGW_TRIPLET}-windres)

# Doubles in SSE2 registers, rounded to 64 bits after every operation, for
# the libraries built with this file too; x87's 80-bit intermediates would
# move truncated pixel positions away from the 64-bit build's. gcc realigns
# the stack where SSE values are spilled, so 4-byte-aligned callers are safe.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# Try-compiles run in fresh projects: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUILVANE_WIN32_PREFIX)

# Headers, libraries and CMake packages come from the MinGW sysroot and our
# own cross prefix only (a host libtiff must never be picked up); programs
# such as the compilers come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILVANE_MINGW_TRIPLET} ${QUILVANE_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config likewise sees only the cross prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${QUILVANE_WIN32_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# The DLL and programs must load on a bare Windows: libgcc, libstdc++ and
# libwinpthread go inside them, and only system DLLs are imported.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
