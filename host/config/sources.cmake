# Compiled-in resources of the host: the default window icon and the built-in start page.
# Included from host/CMakeLists.txt; paths are relative to host/.

target_sources(vlmr_core PRIVATE config/icon.cpp config/assets.cpp)

# The 32 x 32 default window icon, raw RGBA written by icons/draw.py beside the PNGs.
cmake_path(SET vlmr_icon_dir NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../icons)
set(vlmr_icon_rgba ${vlmr_icon_dir}/32x32.rgba)
file(SIZE ${vlmr_icon_rgba} vlmr_icon_rgba_size)
if(NOT vlmr_icon_rgba_size EQUAL 4096)
  message(FATAL_ERROR "icons/32x32.rgba must hold 32 x 32 RGBA pixels (4096 bytes)")
endif()
embed_files(vlmr_core vlmr_window_icon ${vlmr_icon_dir} FILES ${vlmr_icon_rgba})
# The same picture at the tray's other sizes, named <side>x<side>.rgba.
file(GLOB vlmr_tray_rgba CONFIGURE_DEPENDS ${vlmr_icon_dir}/tray/*.rgba)
embed_files(vlmr_core vlmr_tray_icons ${vlmr_icon_dir}/tray FILES ${vlmr_tray_rgba})

# The start page: each file compressed with Brotli into the build tree, then embedded under its path.
# The Windows build embeds the files as they are: Debian has no mingw-w64 build of the Brotli decoder,
# and the five files are small.
set(vlmr_page_dir ${PROJECT_SOURCE_DIR}/src)
set(vlmr_page_files index.html styles.css main.js assets/javascript.svg assets/ombrevale.svg)
if(WIN32)
  set(vlmr_page_plain)
  foreach(file IN LISTS vlmr_page_files)
    list(APPEND vlmr_page_plain ${vlmr_page_dir}/${file})
  endforeach()
  embed_files(vlmr_core vlmr_builtin_assets ${vlmr_page_dir} FILES ${vlmr_page_plain})
  set_property(SOURCE config/assets.cpp APPEND PROPERTY COMPILE_DEFINITIONS VLMR_ASSETS_COMPRESSED=0)
  return()
endif()
find_program(BROTLI_TOOL brotli REQUIRED)
set(vlmr_page_out ${CMAKE_CURRENT_BINARY_DIR}/builtin-pages)
set(vlmr_page_compressed)
foreach(file IN LISTS vlmr_page_files)
  get_filename_component(subdir ${file} DIRECTORY)
  add_custom_command(
    OUTPUT ${vlmr_page_out}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${vlmr_page_out}/${subdir}
    COMMAND ${BROTLI_TOOL} --best --force --no-copy-stat -o ${vlmr_page_out}/${file} ${vlmr_page_dir}/${file}
    DEPENDS ${vlmr_page_dir}/${file}
    COMMENT "Compressing ${file}"
    VERBATIM)
  list(APPEND vlmr_page_compressed ${vlmr_page_out}/${file})
endforeach()
embed_files(vlmr_core vlmr_builtin_assets ${vlmr_page_out} FILES ${vlmr_page_compressed})
set_property(SOURCE config/assets.cpp APPEND PROPERTY COMPILE_DEFINITIONS VLMR_ASSETS_COMPRESSED=1)
