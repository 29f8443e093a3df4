# The packaging checks: the program's resources read back from the built file. They take vlmr.exe
# once it links; until then a probe program built as it is, with its resources.
if(VLMR_WINDOWS_PROGRAM)
  set(tested_program vlmr)
else()
  add_executable(vlmr_program_probe WIN32 ${CMAKE_CURRENT_LIST_DIR}/program_probe.cpp)
  target_compile_options(vlmr_program_probe PRIVATE -municode)
  target_link_options(vlmr_program_probe PRIVATE -municode)
  target_link_libraries(vlmr_program_probe PRIVATE vlmr_resources)
  set(tested_program vlmr_program_probe)
endif()

find_program(SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME windows.resources
         COMMAND ${SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_resources.py $<TARGET_FILE:${tested_program}>
                 --version ${PROJECT_VERSION} --icon ${PROJECT_SOURCE_DIR}/host/icons/icon.ico
                 --objdump ${CMAKE_OBJDUMP})
