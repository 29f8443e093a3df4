# The status page: written as a page here, its lines joined into the build tree, then embedded;
# recovery.cpp fills in its texts.
set(shell_status_page ${CMAKE_CURRENT_BINARY_DIR}/status/status.html)
add_custom_command(
  OUTPUT ${shell_status_page}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/src/status/status.html -DOUT=${shell_status_page}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/src/status/join_lines.cmake
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/status/status.html
          ${CMAKE_CURRENT_SOURCE_DIR}/src/status/join_lines.cmake
  COMMENT "Joining the status page's lines"
  VERBATIM)
embed_files(shell shell_status_page ${CMAKE_CURRENT_BINARY_DIR}/status FILES ${shell_status_page})
