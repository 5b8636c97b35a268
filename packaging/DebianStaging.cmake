# Run by CPack on the staged files of the Debian package, before it is built (the variables come
# from Packaging.cmake through CPackConfig.cmake).

# The staged tree with the package's prefix, /usr.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT IS_DIRECTORY ${root}/bin)
  message(FATAL_ERROR "no programs staged in ${root}/bin")
endif()

# As dh_strip strips a program: besides the symbols that CPack's strip took, the compiler's notes.
file(GLOB programs ${root}/bin/*)
foreach(program IN LISTS programs)
  execute_process(
    COMMAND ${CPACK_TONVALE_STRIP} --remove-section=.comment --remove-section=.note ${program}
    RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${root}/${CPACK_TONVALE_DOC_DIR} ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_TONVALE_CHANGELOG} ${root}/${CPACK_TONVALE_DOC_DIR}/changelog.Debian.gz)
file(COPY_FILE ${CPACK_TONVALE_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/tonvale)
file(CHMOD ${root}/${CPACK_TONVALE_DOC_DIR}/changelog.Debian.gz
  ${root}/share/lintian/overrides/tonvale
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
