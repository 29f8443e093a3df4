# The libraries WebKit's processes resolve the most symbols in while they load, most first, in an
# order that changes no binding: `scripts/lookup-order.py` prints it for the WebKit installed. The
# dynamic linker resolves every symbol at start (BIND_NOW) and walks the process's whole library
# list for each; with these at its front most lookups end within a few steps instead of a hundred.
set_property(GLOBAL PROPERTY SHELL_LOOKUP_ORDER
    libflite_cmu_time_awb.so.1 libjavascriptcoregtk-4.1.so.0 libepoxy.so.0 libglib-2.0.so.0
    libstdc++.so.6 libsqlite3.so.0 libwebkit2gtk-4.1.so.0 libgobject-2.0.so.0 libyuv.so.0
    libgio-2.0.so.0 libicuuc.so.72)

# The shell preloads them into the processes WebKit starts (those found at run time).
get_property(order GLOBAL PROPERTY SHELL_LOOKUP_ORDER)
list(JOIN order ":" joined)
target_compile_definitions(shell PRIVATE SHELL_LOOKUP_ORDER="${joined}")

# Links `target` to those of them installed here ahead of its other libraries, used or not, so
# that they head its own process's list too.
function(shell_link_lookup_order target)
  get_property(order GLOBAL PROPERTY SHELL_LOOKUP_ORDER)
  set(options "LINKER:--push-state,--no-as-needed")
  foreach(soname IN LISTS order)
    string(MAKE_C_IDENTIFIER "SHELL_LOOKUP_${soname}" var)
    find_library(${var} NAMES ${soname})
    if(${var})
      list(APPEND options ${${var}})
    endif()
  endforeach()
  list(APPEND options "LINKER:--pop-state")
  target_link_options(${target} PRIVATE ${options})
endfunction()
