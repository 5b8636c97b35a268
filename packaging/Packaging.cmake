# A Debian package of what `cmake --install` puts in place; its dependencies come from the
# shared libraries the programs link. `lintian` on it reports no error and no warning.
include(GNUInstallDirs)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build_dir ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tonvale)

# Manual pages and the changelog go in compressed, without time stamps, as Debian wants them.
set(compressed)
foreach(source tonvale.1 tonvale-cli.1 changelog)
  set(output ${packaging_build_dir}/${source}.gz)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build_dir}
    COMMAND gzip -9n -c ${packaging_dir}/${source} > ${output}
    DEPENDS ${packaging_dir}/${source}
    COMMENT "Compressing ${source}")
  list(APPEND compressed ${output})
endforeach()
add_custom_target(tonvale_docs ALL DEPENDS ${compressed})

# Everything that `cmake --install` and the package take, built without the tests.
add_custom_target(tonvale_installable)
add_dependencies(tonvale_installable tonvale tonvale-cli tonvale_icons tonvale_docs)

install(FILES ${packaging_build_dir}/tonvale.1.gz ${packaging_build_dir}/tonvale-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${packaging_dir}/copyright DESTINATION ${doc_dir})
install(FILES ${packaging_dir}/tonvale-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tonvale-cli)

set(CPACK_PACKAGE_NAME tonvale)
set(CPACK_PACKAGE_VENDOR "Tonvale")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tonvale developers <developers@tonvale.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange ring tones and sounds with a mobile phone")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Once the package's files are staged: the programs stripped as dh_strip strips them, and what
# belongs to the Debian package alone (its changelog, lintian's overrides), which an install
# into a prefix does not take.
set(CPACK_PRE_BUILD_SCRIPTS ${packaging_dir}/DebianStaging.cmake)
set(CPACK_TONVALE_STRIP ${CMAKE_STRIP})
set(CPACK_TONVALE_DOC_DIR ${doc_dir})
set(CPACK_TONVALE_CHANGELOG ${packaging_build_dir}/changelog.gz)
set(CPACK_TONVALE_LINTIAN_OVERRIDES ${packaging_dir}/lintian-overrides)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The revision makes it a Debian package of an upstream release, with changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tonvale.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Without the fonts the texts of the window may fall back to a font without Cyrillic letters;
# without Qt's translations its file dialogs and the buttons of its boxes stay English in a
# Russian window.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, qt6-translations-l10n")
# The summary line, then the extended description; CPack indents it as Debian wants.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
Tonvale exchanges ring tones and short sounds with mobile phones of one old
series over a serial cable. The phone keeps five ring tones and five sounds,
each with a name.

The window (tonvale) downloads a whole bank into memory slots, shows the
names, saves a slot to a .ring or .sound file, loads a file into a slot,
renames a melody and uploads the changed slots back. It speaks Russian and
English.

The command-line companion (tonvale-cli) lists, backs up and restores both
banks in one command, gets and puts single sections and renames melodies,
with an exit status for scripts.")
include(CPack)
