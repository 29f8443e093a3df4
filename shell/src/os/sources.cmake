# File work of the Linux backend: opening a file beneath a folder without following links.
target_sources(shell PRIVATE
  src/os/files.linux.cpp)
