# embed_files(<target> <symbol> <base_dir> FILES f1 f2 ...)
# Generates a C++ source in the build tree that defines
#   extern const shell_embedded_file <symbol>[]; extern const std::size_t <symbol>_count;
# holding each file's bytes keyed by its path relative to <base_dir> (with a leading "/").
function(embed_files target symbol base_dir)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embedded_${symbol}.cpp")
  set(deps)
  foreach(f IN LISTS ARG_FILES)
    list(APPEND deps "${f}")
  endforeach()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DSYMBOL=${symbol} -DBASE=${base_dir} "-DFILES=${ARG_FILES}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    DEPENDS ${deps} "${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake"
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
