# What a Linux desktop expects of an installed program, beside the program
# itself: the desktop entry (with the MIME type of experiment files, so a
# double-click opens one), the icon in the hicolor sizes, the AppStream
# metainfo, the udev rule that gives the logged-in user the instrument's
# port, the manual page; and the Debian package made of all of it
# (cpack -G DEB; scripts/package.sh builds and checks it).

set(ONDV_APP_ID com.ondravela.studio)
set(ONDV_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

install(FILES ${ONDV_PACKAGING}/${ONDV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ONDV_PACKAGING}/${ONDV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ONDV_PACKAGING}/${ONDV_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
  RENAME ${ONDV_APP_ID}.xml)
# udev reads its rules from /usr/lib/udev/rules.d (and /etc/udev/rules.d),
# not from other prefixes: installed under /usr/local, the rule must be
# copied to /etc/udev/rules.d (or the folder given here).
set(ONDV_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
  "Where the udev rule of the instrument's port is installed (relative: under the prefix)")
install(FILES ${ONDV_PACKAGING}/70-ondravela-studio.rules DESTINATION ${ONDV_UDEV_RULES_DIR})

# The manual page and the changelog compressed, and the copyright, as a
# Debian package keeps them.
find_program(ONDV_GZIP gzip REQUIRED)
set(docs ${CMAKE_BINARY_DIR}/packaging)
configure_file(${ONDV_PACKAGING}/changelog ${docs}/changelog @ONLY)
add_custom_command(OUTPUT ${docs}/ondravela-studio.1.gz ${docs}/changelog.gz
  COMMAND ${ONDV_GZIP} -9nc ${ONDV_PACKAGING}/ondravela-studio.1 > ${docs}/ondravela-studio.1.gz
  COMMAND ${ONDV_GZIP} -9nc ${docs}/changelog > ${docs}/changelog.gz
  DEPENDS ${ONDV_PACKAGING}/ondravela-studio.1 ${docs}/changelog)
add_custom_target(packaging_docs ALL DEPENDS ${docs}/ondravela-studio.1.gz ${docs}/changelog.gz)
install(FILES ${docs}/ondravela-studio.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/changelog.gz ${ONDV_PACKAGING}/copyright
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ondravela-studio)

# The Debian package. Its dependencies are what dpkg-shlibdeps finds the
# program and its library linked to.
set(CPACK_PACKAGE_NAME ondravela-studio)
set(CPACK_PACKAGE_VENDOR "Ondravela")
set(CPACK_PACKAGE_CONTACT "Ondravela Studio maintainers <studio@ondravela.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measure with a VQX potentiostat and fit impedance spectra")
set(CPACK_PACKAGE_DESCRIPTION
  "Ondravela Studio drives a VQX potentiostat over its USB serial link and\n\
plots every point as it arrives: impedance spectroscopy, cyclic and\n\
differential pulse voltammetry, amperometry, lock-in, potentiometry and\n\
switch mode. Every run is kept as an experiment (files, autosave, Excel,\n\
PNG and PDF), and impedance spectra are fitted with twelve\n\
equivalent-circuit models.")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_FULL_LIBDIR}/ondravela-studio)
# The tree's fonts, which the plots and the experiment tree ask for by name.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-cmu")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://ondravela.example/studio")
# Only the program: the tests, the emulator and the benchmarks stay in the build.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
