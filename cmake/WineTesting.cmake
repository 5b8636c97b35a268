# Tests of the Windows cross build: every test program run under Wine in a prefix of the
# build's own.
# The prefixes are Windows of the programs' own kind: a 32-bit build's tests run on a 32-bit
# Windows, under 32-bit Wine.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(TONVALE_WINEARCH win32)
else()
  set(TONVALE_WINEARCH win64)
endif()
# One program as the emulator: test discovery takes it as a single word.
set(TONVALE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TONVALE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${TONVALE_WINE_RUN} "#!/bin/sh
WINEARCH=${TONVALE_WINEARCH} WINEPREFIX='${TONVALE_WINEPREFIX}' \\
  exec bash '${PROJECT_SOURCE_DIR}/tests/support/wine-run.sh' \"$@\"
")
file(CHMOD ${TONVALE_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TONVALE_WINE_RUN})
