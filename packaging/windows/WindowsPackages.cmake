# What a Windows user downloads: TonvaleSetup.exe, or TonvaleSetup-x86.exe for 32-bit Windows
# (NSIS: the program and tonvale-cli.exe beside it, a Start-menu entry and an uninstaller) and a
# zip that holds the two programs. Both carry
# the programs without their debugging symbols. Included where the Tonvale target exists.
find_program(TONVALE_MAKENSIS makensis)
find_program(TONVALE_ZIP_PROGRAM zip REQUIRED)
include(${PROJECT_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
# strip stamps the PE header with SOURCE_DATE_EPOCH where it is set, else with the time it runs;
# touch gives the packed files that date, which the zip and the installer keep.
if(TONVALE_SOURCE_DATE_EPOCH)
  set(stamped ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${TONVALE_SOURCE_DATE_EPOCH})
  set(dated touch -d @${TONVALE_SOURCE_DATE_EPOCH})
else()
  set(stamped)
  set(dated true)
endif()
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(packaged_exe ${package_dir}/Tonvale.exe)
set(packaged_cli ${package_dir}/tonvale-cli.exe)
# The 64-bit installer keeps its plain name; the 32-bit one says what it is.
if(TONVALE_WINDOWS_ARCHITECTURE STREQUAL x64)
  set(TONVALE_SETUP ${CMAKE_BINARY_DIR}/TonvaleSetup.exe)
else()
  set(TONVALE_SETUP ${CMAKE_BINARY_DIR}/TonvaleSetup-${TONVALE_WINDOWS_ARCHITECTURE}.exe)
endif()
set(TONVALE_ZIP
  ${CMAKE_BINARY_DIR}/Tonvale-${PROJECT_VERSION}-windows-${TONVALE_WINDOWS_ARCHITECTURE}.zip)
set(nsis_script ${CMAKE_CURRENT_LIST_DIR}/Tonvale.nsi)

add_custom_command(OUTPUT ${packaged_exe}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
  COMMAND ${stamped} ${CMAKE_STRIP} -o ${packaged_exe} $<TARGET_FILE:Tonvale>
  COMMAND ${dated} ${packaged_exe}
  DEPENDS Tonvale
  COMMENT "Stripping Tonvale.exe for the packages")
add_custom_command(OUTPUT ${packaged_cli}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
  COMMAND ${stamped} ${CMAKE_STRIP} -o ${packaged_cli} $<TARGET_FILE:tonvale-cli>
  COMMAND ${dated} ${packaged_cli}
  DEPENDS tonvale-cli
  COMMENT "Stripping tonvale-cli.exe for the packages")

if(TONVALE_MAKENSIS)
  add_custom_command(OUTPUT ${TONVALE_SETUP}
    COMMAND ${stamped} ${TONVALE_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${PROJECT_VERSION}
      -DARCH=${TONVALE_WINDOWS_ARCHITECTURE} -DEXE=${packaged_exe}
      -DCLI_EXE=${packaged_cli} -DICON=${TONVALE_PROGRAM_ICO} -DOUTFILE=${TONVALE_SETUP} ${nsis_script}
    DEPENDS ${packaged_exe} ${packaged_cli} ${nsis_script} ${TONVALE_PROGRAM_ICO}
    COMMENT "Building TonvaleSetup.exe")
  add_custom_target(tonvale_setup ALL DEPENDS ${TONVALE_SETUP})
  set_target_properties(tonvale_setup PROPERTIES TONVALE_INSTALLER ${TONVALE_SETUP})
else()
  message(STATUS "No makensis (Debian's nsis): TonvaleSetup.exe is not built")
endif()

# Without the builder's user and group (-X), with the files' dates in UTC: the same bytes for
# every builder.
add_custom_command(OUTPUT ${TONVALE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TONVALE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TONVALE_ZIP_PROGRAM} -q -X -D ${TONVALE_ZIP}
    Tonvale.exe tonvale-cli.exe
  WORKING_DIRECTORY ${package_dir}
  DEPENDS ${packaged_exe} ${packaged_cli}
  COMMENT "Packing Tonvale.exe and tonvale-cli.exe into a zip")
add_custom_target(tonvale_zip ALL DEPENDS ${TONVALE_ZIP})
