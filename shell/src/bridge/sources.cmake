# The command bridge: envelopes, the permission table and the router to the families. Portable: see
# shell_portable.
target_sources(shell_portable PRIVATE
  src/bridge/documents.cpp
  src/bridge/encoding.cpp
  src/bridge/envelope.cpp
  src/bridge/glob.cpp
  src/bridge/invocation.cpp
  src/bridge/page_scripts.cpp
  src/bridge/permission_table.cpp
  src/bridge/router.cpp
  src/bridge/url_pattern.cpp)
