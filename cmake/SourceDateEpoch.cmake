# The time that what a build packs carries (the PE time stamp, the dates of the files in the
# zip and the installer), so that the same commit gives the same bytes wherever it is built:
# SOURCE_DATE_EPOCH where the builder sets it, as Debian's tools do, else the commit's date.
# Empty outside a git work tree without the variable: the packages then carry the build's time.
set(TONVALE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(TONVALE_SOURCE_DATE_EPOCH STREQUAL "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE TONVALE_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
endif()
if(NOT TONVALE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  set(TONVALE_SOURCE_DATE_EPOCH "")
endif()
