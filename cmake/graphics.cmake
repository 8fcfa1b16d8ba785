# Fonts of the graphics library, the RIP text window and the text screen,
# generated in the build tree from installed Debian packages (console-data,
# console-setup-linux, hershey-fonts-data); nothing of them is kept in the
# source tree.
find_package(ZLIB REQUIRED)

set(QUELLIX_CONSOLE_FONTS /usr/share/consolefonts CACHE PATH "Linux console fonts (console-data, console-setup-linux)")
set(QUELLIX_HERSHEY_FONTS /usr/share/hershey-fonts CACHE PATH "Hershey fonts (hershey-fonts-data)")
set(font_reader ${CMAKE_SOURCE_DIR}/host/files/psf_font.cpp ${CMAKE_SOURCE_DIR}/host/files/cp437.cpp)

add_executable(make_zynrip_font ${CMAKE_CURRENT_SOURCE_DIR}/make_zynrip_font.cpp ${font_reader})
target_link_libraries(make_zynrip_font PRIVATE ZLIB::ZLIB)
add_executable(make_bgi_fonts ${CMAKE_CURRENT_SOURCE_DIR}/make_bgi_fonts.cpp ${font_reader})
target_link_libraries(make_bgi_fonts PRIVATE ZLIB::ZLIB)

# Each code's glyph comes from the first font that has one of its own: the PC
# code page 865 fonts (console-data), whose glyphs are the PC's own and differ
# from code page 437 in three codes, then console-setup's "Full" fonts.
function(quellix_font_sources out height cp_font)
  set(fonts ${QUELLIX_CONSOLE_FONTS}/${cp_font}.psf.gz ${QUELLIX_CONSOLE_FONTS}/FullCyrSlav-VGA${height}.psf.gz
      ${QUELLIX_CONSOLE_FONTS}/FullGreek-VGA${height}.psf.gz)
  set(${out}_files ${fonts} PARENT_SCOPE)
  list(GET fonts 0 first)
  list(REMOVE_AT fonts 0)
  list(PREPEND fonts ${first}@865)
  list(JOIN fonts "," joined)
  set(${out} ${joined} PARENT_SCOPE)
endfunction()
quellix_font_sources(fonts8 8 cp865-8x8)
quellix_font_sources(fonts14 14 cp865-8x14)
quellix_font_sources(fonts16 16 cp865-8x16)
set(console_fonts ${fonts8_files} ${fonts14_files} ${fonts16_files})

set(zynrip_font ${CMAKE_BINARY_DIR}/ZYNRIP.FNT)
set(cp437_fonts ${CMAKE_BINARY_DIR}/generated/cp437_fonts.cpp)
add_custom_command(OUTPUT ${zynrip_font} ${cp437_fonts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND make_zynrip_font ${zynrip_font} ${cp437_fonts} ${fonts8} ${fonts14} ${fonts16}
  DEPENDS make_zynrip_font ${console_fonts}
  COMMENT "Generating ZYNRIP.FNT and the text screen's fonts")
add_custom_target(zynrip_font ALL DEPENDS ${zynrip_font} ${cp437_fonts})
target_sources(host PRIVATE ${cp437_fonts})
add_dependencies(host zynrip_font)
include(GNUInstallDirs)
install(FILES ${zynrip_font} DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix)

set(hershey_faces rowmant rowmans futuram gothiceng scripts timesi scriptc timesr gothicita timesib)
list(TRANSFORM hershey_faces PREPEND ${QUELLIX_HERSHEY_FONTS}/)
list(TRANSFORM hershey_faces APPEND .jhf)
set(bgi_fonts ${CMAKE_BINARY_DIR}/generated/bgi_fonts.cpp)
add_custom_command(OUTPUT ${bgi_fonts}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND make_bgi_fonts ${bgi_fonts} ${fonts8} ${QUELLIX_HERSHEY_FONTS}
  DEPENDS make_bgi_fonts ${fonts8_files} ${hershey_faces}
  COMMENT "Generating the graphics library's fonts")
# The command lives in this directory, so a target here runs it before the
# library that compiles its output.
add_custom_target(bgi_fonts DEPENDS ${bgi_fonts})
target_sources(pcmodel PRIVATE ${bgi_fonts})
add_dependencies(pcmodel bgi_fonts)


# Animations of quellix-render --baud are GIFs, written with giflib.
find_package(GIF REQUIRED)
add_executable(quellix-render ${CMAKE_CURRENT_SOURCE_DIR}/quellix_render.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gif_animation.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/ansi_canvas.cpp)
target_link_libraries(quellix-render PRIVATE doorkit host GIF::GIF)
# A render takes a few milliseconds; binding libstdc++'s symbols at start-up
# was a fifth of its instructions.
if(NOT QUELLIX_SANITIZE)
  target_link_options(quellix-render PRIVATE -static-libstdc++ -static-libgcc)
endif()
set_target_properties(quellix-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# Tests read the generated font file and run the render tool; make sure both
# exist before they run.
function(quellix_tests_need_tools)
  foreach(t test_host test_platform test_emulation_rip test_tools)
    if(TARGET ${t})
      add_dependencies(${t} zynrip_font quellix-render)
    endif()
  endforeach()
  # The render tool's tests read its animations back.
  if(TARGET test_tools)
    find_package(GIF REQUIRED)
    target_link_libraries(test_tools PRIVATE GIF::GIF)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quellix_tests_need_tools)
