# Compiles reach_state.cpp as the host would, once per case: case 0 must build, and each other case
# must be refused for reaching something private, not for any other error.
foreach(n RANGE 0 7)
  execute_process(COMMAND ${CXX} -std=c++23 -fsyntax-only -DCASE=${n} -I${SOURCE_DIR}/shell/include
                          ${CMAKE_CURRENT_LIST_DIR}/reach_state.cpp
                  RESULT_VARIABLE code ERROR_VARIABLE out OUTPUT_VARIABLE out)
  if(n EQUAL 0)
    if(NOT code EQUAL 0)
      message(FATAL_ERROR "the host's legal use does not compile:\n${out}")
    endif()
  elseif(code EQUAL 0)
    message(FATAL_ERROR "case ${n}: the host reaches the application's state")
  elseif(NOT out MATCHES "private")
    message(FATAL_ERROR "case ${n} fails for another reason:\n${out}")
  endif()
endforeach()
