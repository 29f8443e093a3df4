# The Windows build, included from the top-level list when cross-building with mingw-w64.

# nlohmann-json is header-only: its folder alone on the include path, so that no header of the
# build machine's C library can reach a Windows object.
set(vlmr_json_include ${PROJECT_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${vlmr_json_include})
file(CREATE_LINK /usr/include/nlohmann ${vlmr_json_include}/nlohmann SYMBOLIC)
add_library(vlmr_json INTERFACE)
target_include_directories(vlmr_json SYSTEM INTERFACE ${vlmr_json_include})
add_library(nlohmann_json::nlohmann_json ALIAS vlmr_json)
find_package(Threads REQUIRED)

# One program file without the runtime's DLLs beside it. The static C++ runtime defines
# std::type_info::operator== twice with -std=c++23 (GCC bug 110572); both definitions agree.
add_link_options(-static LINKER:--allow-multiple-definition)

# The test programs run through wine in a prefix of this build tree's own (made on first use), quiet
# and without the .NET and Gecko installers.
configure_file(${PROJECT_SOURCE_DIR}/cmake/wine-run.sh.in ${PROJECT_BINARY_DIR}/wine-run.sh
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_BINARY_DIR}/wine-run.sh)

# The program itself, vlmr.exe, and its installer; off, a build of the portable code and its tests.
option(VLMR_WINDOWS_PROGRAM "Build vlmr.exe and its installer" ON)

enable_language(RC)
add_subdirectory(shell)
add_subdirectory(packaging/windows)
add_subdirectory(host)
if(VLMR_TESTS)
  enable_testing()
  add_subdirectory(tests)
endif()
