# Image files told apart by their first bytes, scaling of decoded pixels, and small PNGs written.
# Portable.
target_sources(shell_portable PRIVATE
  src/images/image_format.cpp
  src/images/image_scale.cpp
  src/images/png_write.cpp)
