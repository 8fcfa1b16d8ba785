# The web page a ws-listen line serves: its own files from web/, xterm.js and
# its add-ons from the npm packages tools/install-deps.sh put into the build
# folder (web-packages/), and DejaVu Sans Mono from Debian, gathered into
# share/quellix/web in the build folder (where a door in the build folder
# finds it) and installed to the same place.
set(QUELLIX_WEB_DIR ${CMAKE_BINARY_DIR}/share/quellix/web)
set(web_modules ${CMAKE_BINARY_DIR}/web-packages/node_modules/@xterm)
set(web_font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf)
set(web_font_licence /usr/share/doc/fonts-dejavu-core/copyright)

set(web_copies
  "${CMAKE_SOURCE_DIR}/web/index.html|index.html"
  "${CMAKE_SOURCE_DIR}/web/quellix.js|quellix.js"
  "${CMAKE_SOURCE_DIR}/web/quellix.css|quellix.css"
  "${web_modules}/xterm/lib/xterm.js|xterm/xterm.js"
  "${web_modules}/xterm/css/xterm.css|xterm/xterm.css"
  "${web_modules}/xterm/LICENSE|xterm/LICENSE.txt"
  "${web_modules}/addon-fit/lib/addon-fit.js|xterm/addon-fit.js"
  "${web_modules}/addon-attach/lib/addon-attach.js|xterm/addon-attach.js"
  "${web_modules}/addon-image/lib/addon-image.js|xterm/addon-image.js"
  "${web_modules}/addon-image/LICENSE|xterm/LICENSE-addon-image.txt"
  "${web_font}|fonts/DejaVuSansMono.ttf"
  "${web_font_licence}|fonts/LICENSE.txt")

set(web_outputs)
set(web_missing)
foreach(copy ${web_copies})
  string(REPLACE "|" ";" pair "${copy}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT EXISTS ${from})
    list(APPEND web_missing ${from})
    continue()
  endif()
  add_custom_command(OUTPUT ${QUELLIX_WEB_DIR}/${to}
                     COMMAND ${CMAKE_COMMAND} -E copy ${from} ${QUELLIX_WEB_DIR}/${to}
                     DEPENDS ${from} VERBATIM)
  list(APPEND web_outputs ${QUELLIX_WEB_DIR}/${to})
endforeach()
if(web_missing)
  message(WARNING "The web page is incomplete without ${web_missing}: run tools/install-deps.sh "
                  "${CMAKE_BINARY_DIR} (npm packages and fonts-dejavu-core), then configure again")
endif()
add_custom_target(quellix-web ALL DEPENDS ${web_outputs})
install(DIRECTORY ${QUELLIX_WEB_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/quellix)
