# Image files told apart by their first bytes, and scaling of decoded pixels. Portable.
target_sources(shell_portable PRIVATE
  src/images/image_format.cpp
  src/images/image_scale.cpp)
