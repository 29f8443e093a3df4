# The packaging checks: the program's resources read back from the file the installer packs, and
# the installer's round trip under wine. They take vlmr.exe; with VLMR_WINDOWS_PROGRAM off, a probe
# program built as it is, with its resources, and an installer of the probe.
if(VLMR_WINDOWS_PROGRAM)
  set(tested_installer ${VLMR_INSTALLER})
  set(tested_program ${installer_program})
else()
  add_executable(vlmr_program_probe WIN32 ${CMAKE_CURRENT_LIST_DIR}/program_probe.cpp)
  target_compile_options(vlmr_program_probe PRIVATE -municode)
  target_link_options(vlmr_program_probe PRIVATE -municode)
  target_link_libraries(vlmr_program_probe PRIVATE vlmr_resources)
  set(tested_installer ${CMAKE_CURRENT_BINARY_DIR}/vlmr-probe-windows-x64-setup.exe)
  vlmr_installer(probe_installer vlmr_program_probe ${tested_installer} ALL)
  set(tested_program ${probe_installer_program})
endif()

find_program(SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
add_test(NAME windows.resources
         COMMAND ${SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_resources.py ${tested_program}
                 --version ${PROJECT_VERSION} --icon ${PROJECT_SOURCE_DIR}/host/icons/icon.ico
                 --objdump ${CMAKE_OBJDUMP})
# On a private X display, for the one case that answers the installer's question.
add_test(NAME windows.installer
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/on-xvfb.sh ${SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_installer.py
                 ${tested_installer} --program ${tested_program} --version ${PROJECT_VERSION}
                 --work ${PROJECT_BINARY_DIR}/wine-prefix-installer --objdump ${CMAKE_OBJDUMP})
set_tests_properties(windows.installer PROPERTIES TIMEOUT 600)
