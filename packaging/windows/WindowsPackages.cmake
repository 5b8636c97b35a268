# What a Windows user downloads: TonvaleSetup.exe (NSIS: the program, a Start-menu entry and an
# uninstaller) and a zip that holds the one program. Included where the Tonvale target exists.
find_program(TONVALE_MAKENSIS makensis)
set(TONVALE_SETUP ${CMAKE_BINARY_DIR}/TonvaleSetup.exe)
set(TONVALE_ZIP ${CMAKE_BINARY_DIR}/Tonvale-${PROJECT_VERSION}-windows-x64.zip)
set(nsis_script ${CMAKE_CURRENT_LIST_DIR}/Tonvale.nsi)

if(TONVALE_MAKENSIS)
  add_custom_command(OUTPUT ${TONVALE_SETUP}
    COMMAND ${TONVALE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION}
      -DEXE=$<TARGET_FILE:Tonvale> -DICON=${TONVALE_PROGRAM_ICO} -DOUTFILE=${TONVALE_SETUP}
      ${nsis_script}
    DEPENDS Tonvale ${nsis_script} ${TONVALE_PROGRAM_ICO}
    COMMENT "Building TonvaleSetup.exe")
  add_custom_target(tonvale_setup ALL DEPENDS ${TONVALE_SETUP})
else()
  message(STATUS "No makensis (Debian's nsis): TonvaleSetup.exe is not built")
endif()

add_custom_command(OUTPUT ${TONVALE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TONVALE_ZIP} --format=zip -- Tonvale.exe
  WORKING_DIRECTORY $<TARGET_FILE_DIR:Tonvale>
  DEPENDS Tonvale
  COMMENT "Packing Tonvale.exe into a zip")
add_custom_target(tonvale_zip ALL DEPENDS ${TONVALE_ZIP})
