# What both Windows cross builds share, for the triple that the toolchain file names.
set(CMAKE_C_COMPILER ${TONVALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TONVALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TONVALE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TONVALE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their runtime inside, so that they start under Wine or on a bare
# Windows without the compiler's DLLs beside them. No link time in their headers: a build of
# the same commit gives the same bytes (the packaged programs get the commit's date instead).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
