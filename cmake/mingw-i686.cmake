# Cross toolchain for the engine's original platform, 32-bit Windows, with
# Debian's MinGW-w64 (i686). Used by scripts/windows-cross.sh.
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   -DQUILVANE_WIN32_PREFIX=<prefix holding the cross-built static libtiff/zlib>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUILVANE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${QUILVANE_MINGW_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUILVANE_MINGW_TRIPLET}-g++)
set(CMAKE_RC_COMPILER  ${QUILVANE_MINGW_TRIPLET}-windres)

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

# The DLL and programs must load on a bare Windows: no libgcc_s_dw2-1.dll or
# libstdc++-6.dll beside them.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# With wine installed, ctest and try_run start the .exe files through it.
find_program(QUILVANE_WINE wine)
if(QUILVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUILVANE_WINE})
endif()
