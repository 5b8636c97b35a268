# Tests of the Windows cross build: every test program run under Wine in a prefix of the
# build's own.
# One program as the emulator: test discovery takes it as a single word.
set(TONVALE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TONVALE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${TONVALE_WINE_RUN} "#!/bin/sh
WINEPREFIX='${TONVALE_WINEPREFIX}' exec bash '${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh' \"$@\"
")
file(CHMOD ${TONVALE_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TONVALE_WINE_RUN})
