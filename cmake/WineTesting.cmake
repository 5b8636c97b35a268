# Tests of the Windows cross build: GoogleTest built from its sources with the cross compiler,
# every test program run under Wine in a prefix of the build's own.
set(TONVALE_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built with the cross compiler")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TONVALE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The sources name their targets GTest::gtest and so on, as the installed package does.

# One program as the emulator: test discovery takes it as a single word.
set(TONVALE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(TONVALE_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)
file(WRITE ${TONVALE_WINE_RUN} "#!/bin/sh
WINEPREFIX='${TONVALE_WINEPREFIX}' exec bash '${PROJECT_SOURCE_DIR}/tests/windows/wine-run.sh' \"$@\"
")
file(CHMOD ${TONVALE_WINE_RUN} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TONVALE_WINE_RUN})
# The tests are listed when ctest runs, so that building needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
