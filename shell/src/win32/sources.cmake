# The Windows backend, growing: so far the Unicode part of host names.
target_sources(shell PRIVATE src/win32/uri.win32.cpp)
target_link_libraries(shell PRIVATE normaliz)
