# Key combinations: their text, canonical form and names, and which ones a page may take. Portable.
target_sources(shell_portable PRIVATE
  src/keys/accelerator.cpp
  src/keys/key_names.cpp)
