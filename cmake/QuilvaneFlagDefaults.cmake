# Initial values of the build types' flags, read after the compiler's own
# (CMAKE_USER_MAKE_RULES_OVERRIDE): Release builds at -O2 rather than -O3. Only
# the first configure takes them, so -DCMAKE_CXX_FLAGS_RELEASE=... still wins.
set(CMAKE_C_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-O2 -DNDEBUG")
