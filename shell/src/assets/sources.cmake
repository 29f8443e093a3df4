# Built-in files: the portable server (each backend's scheme handler serves what it answers; the
# decoder of the stored files is the backend's, platform/assets.hpp).
target_sources(shell_portable PRIVATE
  src/assets/asset_server.cpp)
