# File work of the Linux backend: opening a file beneath a folder without following links, and
# removing a folder the same way.
target_sources(shell PRIVATE
  src/os/files.linux.cpp)
