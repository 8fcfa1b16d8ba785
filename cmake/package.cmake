# A Debian package of the door: `cpack -G DEB` in the build folder. The
# install rules place everything; the package takes them under /usr, with
# its dependencies read from the programs' own shared libraries.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} PATTERN man EXCLUDE)
# Every example the guides name, where they say: the whole examples/ folder
# among the documents, and what a set-up runs in its place.
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR} USE_SOURCE_PERMISSIONS)
install(FILES examples/systemd/quellix.socket examples/systemd/quellix@.service DESTINATION lib/systemd/system)
install(PROGRAMS examples/ssh/quellix-ssh-session DESTINATION ${CMAKE_INSTALL_LIBDIR}/quellix)
install(DIRECTORY examples/systemd/server/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix/server)
# The machine's folder for the doors' sysop sockets, and the sysop group.
install(FILES examples/systemd/quellix.tmpfiles DESTINATION lib/tmpfiles.d RENAME quellix.conf)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/cmake/debian/postinst)
# The door server's unit where the system's own units lie (it starts once
# /etc/quellix/serve.conf is there).
install(FILES examples/systemd/quellix-serve.service DESTINATION lib/systemd/system)

set(CPACK_PACKAGE_NAME quellix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quellix v1.1, a BBS door, and the door kit it is built on")
set(CPACK_PACKAGE_CONTACT "Quellix maintainers <quellix@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
