# SPDX-License-Identifier: GPL-2.0-only
# The Debian package: cpack -G DEB in the build directory (scripts/package.sh runs it). One
# package with the three programs and their desktop files; its dependencies are computed from
# the binaries by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME fractals)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The fractals developers <fractals@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three-branch fractal tree explorer")
# CPack formats it for the control file: lines are indented, empty lines become " .".
set(CPACK_PACKAGE_DESCRIPTION [[
Draws a three-branch fractal tree full-screen in a 640 x 480, 16-colour
picture with a text grid over it, in the style of the classic PC screen.
One key changes one setting (depth, contraction, the two branch angles, the
figure and its scale) and the whole tree is drawn again. The intro screen
and the info line are in Dutch.

The package holds fractals, fractals2 (the same program with a fixed figure
row on its intro screen) and fractals-picture, which writes any picture as
a PNG file.]])
set(CPACK_PACKAGE_HOMEPAGE_URL ${FRACTALS_HOMEPAGE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

# Debian's own files in /usr/share/doc/fractals: the licence terms and a changelog.
set(doc ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${doc})
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/debian/copyright ${doc}/copyright COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/data/debian/changelog.in ${doc}/changelog @ONLY)
add_custom_command(OUTPUT ${doc}/changelog.gz
  COMMAND gzip -9 -n -c ${doc}/changelog > ${doc}/changelog.gz
  DEPENDS ${doc}/changelog VERBATIM)
add_custom_target(fractals_debian_doc ALL DEPENDS ${doc}/changelog.gz)
install(FILES ${doc}/copyright ${doc}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Unspecified)
include(CPack)
