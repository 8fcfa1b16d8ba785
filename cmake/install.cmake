# Installation: the door and the render tool in bin/, ZYNRIP.FNT in
# share/quellix/, the door kit as static libraries with its headers and a
# pkg-config file, so a door author can build a door of their own on it.
include(GNUInstallDirs)

set_target_properties(doorkit PROPERTIES OUTPUT_NAME quellix-doorkit)
set_target_properties(host PROPERTIES OUTPUT_NAME quellix-host)
set_target_properties(pcmodel PROPERTIES OUTPUT_NAME quellix-pc)
set_target_properties(nodes PROPERTIES OUTPUT_NAME quellix-nodes)

set_target_properties(doorkit_testing PROPERTIES OUTPUT_NAME quellix-doorkit-testing)

# The CMake package: find_package(QuellixDoorKit) gives Quellix::doorkit
# (everything a door links: the parts, the PC and its Linux wiring),
# Quellix::doorkit_testing (the test kit) and Quellix::nodes.
add_library(doorkit_package INTERFACE)
target_link_libraries(doorkit_package INTERFACE doorkit host pcmodel)
set_target_properties(doorkit PROPERTIES EXPORT_NAME doorkit_parts)
set_target_properties(doorkit_package PROPERTIES EXPORT_NAME doorkit)
set_target_properties(pcmodel PROPERTIES EXPORT_NAME pc)
foreach(target doorkit host pcmodel nodes doorkit_testing)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quellix>)
endforeach()
target_compile_features(doorkit_package INTERFACE cxx_std_20)
# A sanitizer build's libraries need their run time in every program that
# links them, through whichever target it names.
if(QUELLIX_SANITIZE)
  target_compile_options(pcmodel INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
  target_link_options(pcmodel INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

install(TARGETS quellix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/man/quellix.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET quellix-render)
  install(TARGETS quellix-render RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES docs/man/quellix-render.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS nodes doorkit host pcmodel doorkit_testing doorkit_package EXPORT QuellixDoorKitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
set(QUELLIX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/QuellixDoorKit)
install(EXPORT QuellixDoorKitTargets NAMESPACE Quellix:: DESTINATION ${QUELLIX_CMAKE_DIR})
include(CMakePackageConfigHelpers)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuellixDoorKitConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/QuellixDoorKitConfig.cmake INSTALL_DESTINATION ${QUELLIX_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuellixDoorKitConfigVersion.cmake VERSION 1.1
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuellixDoorKitConfig.cmake ${CMAKE_BINARY_DIR}/QuellixDoorKitConfigVersion.cmake
        DESTINATION ${QUELLIX_CMAKE_DIR})
install(DIRECTORY door_kit comm console emulation platform host nodes testing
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
configure_file(${CMAKE_SOURCE_DIR}/cmake/quellix-doorkit-testing.pc.in
               ${CMAKE_BINARY_DIR}/quellix-doorkit-testing.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quellix-doorkit.pc ${CMAKE_BINARY_DIR}/quellix-doorkit-testing.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

include(${CMAKE_SOURCE_DIR}/cmake/package.cmake)
