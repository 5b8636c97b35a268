# GoogleTest for a cross build: built from Debian's sources (googletest) with the cross
# compiler, since the building machine's libraries are of the wrong kind.
set(TONVALE_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources, built with the cross compiler")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TONVALE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# The sources name their targets GTest::gtest and so on, as the installed package does.

# The tests are listed when ctest runs, so that building needs neither Wine nor the emulator.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
