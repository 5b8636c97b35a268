# What a Windows user downloads: TonvaleSetup.exe (NSIS: the program, a Start-menu entry and an
# uninstaller) and a zip that holds the one program. Both carry the program without its
# debugging symbols. Included where the Tonvale target exists.
find_program(TONVALE_MAKENSIS makensis)
set(package_dir ${CMAKE_BINARY_DIR}/package)
set(packaged_exe ${package_dir}/Tonvale.exe)
set(TONVALE_SETUP ${CMAKE_BINARY_DIR}/TonvaleSetup.exe)
set(TONVALE_ZIP ${CMAKE_BINARY_DIR}/Tonvale-${PROJECT_VERSION}-windows-x64.zip)
set(nsis_script ${CMAKE_CURRENT_LIST_DIR}/Tonvale.nsi)

add_custom_command(OUTPUT ${packaged_exe}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${package_dir}
  COMMAND ${CMAKE_STRIP} -o ${packaged_exe} $<TARGET_FILE:Tonvale>
  DEPENDS Tonvale
  COMMENT "Stripping Tonvale.exe for the packages")

if(TONVALE_MAKENSIS)
  add_custom_command(OUTPUT ${TONVALE_SETUP}
    COMMAND ${TONVALE_MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION} -DEXE=${packaged_exe}
      -DICON=${TONVALE_PROGRAM_ICO} -DOUTFILE=${TONVALE_SETUP} ${nsis_script}
    DEPENDS ${packaged_exe} ${nsis_script} ${TONVALE_PROGRAM_ICO}
    COMMENT "Building TonvaleSetup.exe")
  add_custom_target(tonvale_setup ALL DEPENDS ${TONVALE_SETUP})
else()
  message(STATUS "No makensis (Debian's nsis): TonvaleSetup.exe is not built")
endif()

add_custom_command(OUTPUT ${TONVALE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TONVALE_ZIP} --format=zip -- Tonvale.exe
  WORKING_DIRECTORY ${package_dir}
  DEPENDS ${packaged_exe}
  COMMENT "Packing Tonvale.exe into a zip")
add_custom_target(tonvale_zip ALL DEPENDS ${TONVALE_ZIP})
