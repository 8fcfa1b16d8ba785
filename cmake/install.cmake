# Installation: the door and the render tool in bin/, ZYNRIP.FNT in
# share/quellix/, the door kit as static libraries with its headers and a
# pkg-config file, so a door author can build a door of their own on it.
include(GNUInstallDirs)

set_target_properties(doorkit PROPERTIES OUTPUT_NAME quellix-doorkit)
set_target_properties(host PROPERTIES OUTPUT_NAME quellix-host)
set_target_properties(pcmodel PROPERTIES OUTPUT_NAME quellix-pc)
set_target_properties(nodes PROPERTIES OUTPUT_NAME quellix-nodes)

install(TARGETS quellix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quellix-render)
  install(TARGETS quellix-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS nodes doorkit host pcmodel ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY door_kit comm console emulation platform host nodes
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quellix
        FILES_MATCHING PATTERN "*.h")

# No SDL2: the window is a module the door loads at run time.
set(QUELLIX_PC_REQUIRES "ncursesw libpng zlib libsixel")
set(QUELLIX_PC_EXTRA_FLAGS "")
if(QUELLIX_SANITIZE)
  set(QUELLIX_PC_EXTRA_FLAGS "-fsanitize=address,undefined")
endif()
# The file finds its prefix from where it lies, so an installed tree can be
# moved (or installed with --prefix) and still work.
file(RELATIVE_PATH QUELLIX_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(${CMAKE_SOURCE_DIR}/cmake/quellix-doorkit.pc.in
               ${CMAKE_BINARY_DIR}/quellix-doorkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quellix-doorkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
