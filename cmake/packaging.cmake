# Packages for users.
#   Windows: the target windows_zip packs both programs, README.txt (from
#     packaging/README-windows.txt), LICENSE.txt and the example project into
#     vesmarel-VERSION-win32.zip (`make dist`).
#   Linux: the install rules below, and CPack's Debian package of the
#     command-line tool, vesmarel-cli_VERSION_amd64.deb (`make package`).
#   Both: the browser page, web/index.html, when VESMAREL_WEB_PAGE names it
#     (`make dist` and `make package` build it and name it).
# tests/packaging/ checks both.

if(WIN32)
  set(VESMAREL_WINDOWS_ZIP "${PROJECT_BINARY_DIR}/vesmarel-${PROJECT_VERSION}-win32.zip")
  add_custom_target(windows_zip
    COMMAND "${PROJECT_SOURCE_DIR}/packaging/make-windows-zip" "${VESMAREL_WINDOWS_ZIP}" "${PROJECT_VERSION}"
      "${PROJECT_SOURCE_DIR}" "$<TARGET_FILE:vesmarel>" "$<TARGET_FILE:vesmarel-cli>" "${CMAKE_STRIP}"
    COMMENT "Packing ${VESMAREL_WINDOWS_ZIP}"
    VERBATIM)
  add_dependencies(windows_zip vesmarel vesmarel-cli)
  return()
endif()

include(GNUInstallDirs)
# Debian keeps a package's documents under its own name.
set(VESMAREL_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vesmarel-cli")
set(packaging_out "${PROJECT_BINARY_DIR}/packaging")

# The target installed_files builds what the install rules take, and CPack
# builds nothing more: a package needs neither the tests nor the benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(installed_files)
add_dependencies(installed_files vesmarel-cli)

# vesmarel_install_gzipped(SOURCE DESTINATION): installs SOURCE.gz, compressed
# without name or time so that the same source gives the same bytes.
function(vesmarel_install_gzipped source destination)
  get_filename_component(name "${source}" NAME)
  set(gzipped "${packaging_out}/${name}.gz")
  add_custom_command(OUTPUT "${gzipped}"
    COMMAND gzip -9 -n -c "${source}" > "${gzipped}"
    DEPENDS "${source}"
    VERBATIM)
  add_custom_target(gzip_${name} ALL DEPENDS "${gzipped}")
  add_dependencies(installed_files gzip_${name})
  install(FILES "${gzipped}" DESTINATION "${destination}")
endfunction()

# The changelog's latest entry names the version, which must be this one, and
# the maintainer of the package.
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
file(STRINGS "${changelog}" changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^vesmarel-cli \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "${changelog} starts with '${changelog_top}': add an entry for version ${PROJECT_VERSION}")
endif()
file(STRINGS "${changelog}" changelog_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" VESMAREL_PACKAGE_MAINTAINER "${changelog_signature}")

# Debian's copyright file: the licence in Debian's machine-readable form, where
# MIT is called Expat.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" licence_lines)
string(REGEX REPLACE "^Copyright \\(c\\) " "" copyright_holder "${VESMAREL_COPYRIGHT}")
set(licence_body "")
set(after_copyright FALSE)
foreach(line IN LISTS licence_lines)
  if(after_copyright)
    if(line STREQUAL "")
      string(APPEND licence_body " .\n")
    else()
      string(APPEND licence_body " ${line}\n")
    endif()
  elseif(line STREQUAL VESMAREL_COPYRIGHT)
    set(after_copyright TRUE)
  endif()
endforeach()
# The blank line after the copyright line.
string(REGEX REPLACE "^ \\.\n" "" licence_body "${licence_body}")
file(WRITE "${packaging_out}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: Vesmarel\n"
  "\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n"
  "${licence_body}")

# What a Linux install holds; EXPECTED_FILES in
# tests/packaging/check_debian_package.py lists the same. Manual pages go in
# with vesmarel_install_gzipped, as Debian keeps them compressed; a file made
# at build time needs a target that installed_files depends on.
install(TARGETS vesmarel-cli RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/CONTRIBUTING.md" "${packaging_out}/copyright"
  DESTINATION "${VESMAREL_DOC_DIR}")
# The documents that the README links to, so that its links work where it is
# installed.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/docs/" DESTINATION "${VESMAREL_DOC_DIR}/docs"
  FILES_MATCHING PATTERN "*.md" PATTERN "*.png")
vesmarel_install_gzipped("${changelog}" "${VESMAREL_DOC_DIR}")
vesmarel_install_gzipped("${PROJECT_SOURCE_DIR}/cli/vesmarel-cli.1" "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/cli/vesmarel-cli.bash-completion"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" RENAME vesmarel-cli)
# The browser page, which the wasm build makes: in the package when the
# environment names it (make package does) as VESMAREL_WEB_PAGE.
install(CODE "
  if(DEFINED ENV{VESMAREL_WEB_PAGE})
    file(INSTALL \"\$ENV{VESMAREL_WEB_PAGE}\"
      DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/vesmarel/web\"
      RENAME index.html FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesmarel-cli)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Vesmarel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "relight the rooms of level-editor project files")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "vesmarel-cli loads a project file of a room-based level editor whole, lists\n"
  "its rooms, recomputes the colours of the static items in chosen rooms from\n"
  "their radial, cone and uniform lights, and writes the project back; every\n"
  "byte that lighting does not change is written back exactly as it was read.\n"
  "It also checks project files and draws rooms as SVG pictures.")
set(CPACK_PACKAGE_CONTACT "${VESMAREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESMAREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# dpkg-shlibdeps works out the libraries the program needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
