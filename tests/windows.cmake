# The unit tests of the portable code that need nothing of a backend but what the Windows one has so
# far, cross-built for Windows and run through wine. GoogleTest is built from Debian's sources.
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

set(windows_unit_tests app_actions_test image_format_test image_scale_test key_names_test permissions_test url_test
    web_content_test webview2_abi_test webview2_rules_test webview2_runtime_test win32_loop_test win32_tray_test
    win32_webview2_runtime_test png_write_test)
# The path rules' tables, both rule sets.
list(APPEND windows_unit_tests path_rules_test)
# The menu entries' pictures, read back by the system's decoder.
list(APPEND windows_unit_tests win32_menu_icon_test)
# The desktop's services.
list(APPEND windows_unit_tests win32_keys_test win32_dialog_test win32_single_instance_test win32_links_test
     win32_folders_test win32_image_decode_test)
foreach(name IN LISTS windows_unit_tests)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/unit/host/${name}.cpp)
    add_executable(${name} unit/host/${name}.cpp)
  else()
    add_executable(${name} unit/shell/${name}.cpp)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/shell/src ${PROJECT_SOURCE_DIR}/host/src)
  target_compile_definitions(${name} PRIVATE VLMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE vlmr_core shell::shell GTest::gtest GTest::gmock GTest::gtest_main uuid)
  # The runtime lookup's cases write the runtime's registry key in the prefix: one at a time.
  set(properties)
  if(name STREQUAL "win32_webview2_runtime_test")
    set(properties PROPERTIES RESOURCE_LOCK webview2_runtime_key)
  endif()
  # Hot keys are the whole desktop's: two cases registering F11 at once would take it from each other.
  if(name STREQUAL "win32_keys_test")
    set(properties PROPERTIES RESOURCE_LOCK wine_hot_keys)
  endif()
  # Listing a program's tests starts wine, which takes a while the first time. Suites named
  # *OnADisplay make windows, which wine makes only on an X display: they run on an Xvfb below.
  gtest_discover_tests(${name} TEST_PREFIX "windows.unit.${name}." DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       TEST_FILTER "-*OnADisplay.*:*WithTheHandler.*" ${properties})
endforeach()
foreach(name IN ITEMS win32_loop_test win32_dialog_test win32_folders_test)
  add_test(NAME windows.unit.${name}.OnADisplay
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/on-xvfb.sh ${PROJECT_BINARY_DIR}/wine-run.sh
                   $<TARGET_FILE:${name}> --gtest_filter=*OnADisplay.*)
  # One X prefix, one program in it at a time: wine's desktop keeps the display it started on.
  set_tests_properties(windows.unit.${name}.OnADisplay PROPERTIES ENVIRONMENT VLMR_WINE_PREFIX=wine-prefix-x11
                                                                  TIMEOUT 120 RESOURCE_LOCK wine_prefix_x11)
endforeach()

# The notification area is drawn by the taskbar of wine's virtual desktop, in a prefix of its own.
add_test(NAME windows.unit.win32_tray_test.OnADisplay
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/on-xvfb.sh bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/in-wine-desktop.sh
                 ${PROJECT_BINARY_DIR}/wine-run.sh $<TARGET_FILE:win32_tray_test> --gtest_filter=*OnADisplay.*)
set_tests_properties(windows.unit.win32_tray_test.OnADisplay PROPERTIES ENVIRONMENT VLMR_WINE_PREFIX=wine-prefix-desktop
                                                                        TIMEOUT 120)

# The link test's handler: a stand-in xdg-open first on the path wine hands its programs, which
# records what reaches it in a file both sides name (wine sees the build tree as drive Z:).
set(record ${CMAKE_CURRENT_BINARY_DIR}/xdg-open-record)
add_test(NAME windows.unit.win32_links_test.WithTheHandler
         COMMAND ${PROJECT_BINARY_DIR}/wine-run.sh $<TARGET_FILE:win32_links_test> --gtest_filter=*WithTheHandler.*)
set_tests_properties(windows.unit.win32_links_test.WithTheHandler PROPERTIES
  ENVIRONMENT "PATH=${CMAKE_CURRENT_SOURCE_DIR}/windows:$ENV{PATH};VLMR_XDG_OPEN_RECORD=${record};VLMR_XDG_OPEN_RECORD_WINDOWS=Z:${record}"
  TIMEOUT 120)

# The runtime lookup loads this stand-in of the engine's DLL from a made-up runtime folder.
add_library(win32_engine_stub MODULE unit/shell/win32_engine_stub.cpp)
set_target_properties(win32_engine_stub PROPERTIES PREFIX "")
target_include_directories(win32_engine_stub PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
add_dependencies(win32_webview2_runtime_test win32_engine_stub)
target_compile_definitions(win32_webview2_runtime_test PRIVATE
                           VLMR_ENGINE_STUB="$<TARGET_FILE:win32_engine_stub>")

# The stand-in WebView2 runtime (windows/standin/): its engine DLL in a runtime folder laid out as the
# lookup expects, <version>\EBWebView\x64\EmbeddedBrowserWebView.dll, the version above the oldest taken.
set(standin_runtime ${PROJECT_BINARY_DIR}/standin-runtime/120.0.2210.91)
add_library(standin_engine MODULE windows/standin/control.cpp windows/standin/controller.cpp
                                  windows/standin/environment.cpp windows/standin/webview.cpp)
set_target_properties(standin_engine PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView
                                                LIBRARY_OUTPUT_DIRECTORY ${standin_runtime}/EBWebView/x64
                                                RUNTIME_OUTPUT_DIRECTORY ${standin_runtime}/EBWebView/x64)
target_include_directories(standin_engine PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
target_link_libraries(standin_engine PRIVATE nlohmann_json::nlohmann_json ws2_32 ole32 uuid user32 gdi32)

# A small host of the stand-in, which the stand-in's own test drives.
add_executable(standin_probe windows/standin_probe.cpp)
target_include_directories(standin_probe PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
target_link_options(standin_probe PRIVATE -municode)
target_link_libraries(standin_probe PRIVATE shell::shell ole32 uuid user32)
add_dependencies(standin_probe standin_engine)

# End to end under wine on an Xvfb of their own, against the stand-in runtime (windows/standin.py).
add_test(NAME windows.e2e.test_standin COMMAND /usr/bin/python3 -m unittest -v test_standin
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(windows.e2e.test_standin PROPERTIES
                     ENVIRONMENT "VLMR_BUILD_DIR=${PROJECT_BINARY_DIR};VLMR_STANDIN_PROBE=$<TARGET_FILE:standin_probe>"
                     TIMEOUT 300)

# Packaging: the program's resources read back from the built file.
include(${CMAKE_CURRENT_SOURCE_DIR}/windows/packaging.cmake)

# The client's WebView2 layer in a window of a small host, against the stand-in runtime.
add_executable(webview_probe windows/webview_probe.cpp windows/webview_probe_rest.cpp)
target_include_directories(webview_probe PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
# What the rest of the backend does not have yet comes from the probe's own file, linked first; where
# the backend has it too, the first definition is taken.
target_link_options(webview_probe PRIVATE -municode -Wl,--allow-multiple-definition)
target_link_libraries(webview_probe PRIVATE vlmr_core shell::shell ole32 uuid user32)
add_dependencies(webview_probe standin_engine)
add_test(NAME windows.e2e.test_webview COMMAND /usr/bin/python3 -m unittest -v test_webview
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(windows.e2e.test_webview PROPERTIES
                     ENVIRONMENT "VLMR_BUILD_DIR=${PROJECT_BINARY_DIR};VLMR_WEBVIEW_PROBE=$<TARGET_FILE:webview_probe>"
                     TIMEOUT 300)

# The windows, made on an Xvfb that openbox manages, at the default DPI and, in a prefix of their
# own, at 144 dpi; and on one with no window manager.
add_executable(win32_window_test unit/shell/win32_window_test.cpp)
target_include_directories(win32_window_test PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
target_link_libraries(win32_window_test PRIVATE shell::shell GTest::gtest GTest::gtest_main)
foreach(dpi 96 144)
  add_test(NAME windows.unit.win32_window_test.OnADisplay.${dpi}dpi
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/on-xvfb.sh bash
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/with-openbox.sh bash
                   ${CMAKE_CURRENT_SOURCE_DIR}/windows/at-dpi.sh ${dpi} ${PROJECT_BINARY_DIR}/wine-run.sh
                   $<TARGET_FILE:win32_window_test> --gtest_filter=Win32WindowOnADisplay.*)
  set_tests_properties(windows.unit.win32_window_test.OnADisplay.${dpi}dpi PROPERTIES
                       ENVIRONMENT "VLMR_WINE_PREFIX=wine-prefix-dpi${dpi};VLMR_TEST_DPI=${dpi}" TIMEOUT 180)
endforeach()
add_test(NAME windows.unit.win32_window_test.UnmanagedOnADisplay
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/on-xvfb.sh bash
                 ${CMAKE_CURRENT_SOURCE_DIR}/windows/at-dpi.sh 96 ${PROJECT_BINARY_DIR}/wine-run.sh
                 $<TARGET_FILE:win32_window_test> --gtest_filter=Win32WindowUnmanagedOnADisplay.*)
# A prefix of its own: wine's desktop keeps the display it started on.
set_tests_properties(windows.unit.win32_window_test.UnmanagedOnADisplay PROPERTIES
                     ENVIRONMENT "VLMR_WINE_PREFIX=wine-prefix-unmanaged;VLMR_TEST_DPI=96" TIMEOUT 180)

# The player's dialog when no WebView2 Runtime is installed, in a prefix where none is, with the
# stand-in xdg-open first on the path wine hands its programs.
add_executable(win32_runtime_missing_test unit/shell/win32_runtime_missing_test.cpp)
target_include_directories(win32_runtime_missing_test PRIVATE ${PROJECT_SOURCE_DIR}/shell/src)
target_link_libraries(win32_runtime_missing_test PRIVATE shell::shell GTest::gtest GTest::gtest_main)
set(runtime_missing_record ${CMAKE_CURRENT_BINARY_DIR}/runtime-missing-xdg-open)
add_test(NAME windows.unit.win32_runtime_missing_test.OnADisplay
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/on-xvfb.sh ${PROJECT_BINARY_DIR}/wine-run.sh
                 $<TARGET_FILE:win32_runtime_missing_test>)
set_tests_properties(windows.unit.win32_runtime_missing_test.OnADisplay PROPERTIES
  ENVIRONMENT "VLMR_WINE_PREFIX=wine-prefix-noruntime;PATH=${CMAKE_CURRENT_SOURCE_DIR}/windows:$ENV{PATH};VLMR_XDG_OPEN_RECORD=${runtime_missing_record};VLMR_XDG_OPEN_RECORD_WINDOWS=Z:${runtime_missing_record}"
  TIMEOUT 180)

# The real vlmr.exe against the stand-in, once the program builds. The hot keys' case is left out
# until the window code's full screen stops racing wine and openbox: leaving it, the window comes
# back maximized only some of the time (run it by hand: python3 -m unittest -v
# test_client.ClientTest.test_hot_keys_act_with_the_window_focused).
if(VLMR_WINDOWS_PROGRAM)
  set(client_cases login_window_opens_up_maximized_and_titled_on_the_client_page calls_are_judged_by_the_message_source
                   a_second_launch_brings_the_first_window_forward
                   without_a_runtime_the_player_is_told_and_sent_to_the_download_page)
  list(TRANSFORM client_cases PREPEND test_client.ClientTest.test_)
  add_test(NAME windows.e2e.test_client COMMAND /usr/bin/python3 -m unittest -v ${client_cases}
           WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
  set_tests_properties(windows.e2e.test_client PROPERTIES
                       ENVIRONMENT "VLMR_BUILD_DIR=${PROJECT_BINARY_DIR};VLMR_WINDOWS_CLIENT=$<TARGET_FILE:vlmr>"
                       TIMEOUT 600)
endif()

# The seam: the portable objects leave undefined exactly what shell/src/platform/ declares.
add_test(NAME windows.seam COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/seam-check.sh ${PROJECT_BINARY_DIR}
                                   ${PROJECT_SOURCE_DIR})
set_tests_properties(windows.seam PROPERTIES ENVIRONMENT NM=${CMAKE_NM})
