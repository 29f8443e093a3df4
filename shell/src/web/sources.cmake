# The rules of what a window's pages may do and see: addresses (the URL module and its URI
# parser, under the permission check), navigation, links opened outside, dialogs and notices pages
# ask for, status pages, the rendering device, the services' page scripts and the web content's
# settings. Portable.
target_sources(shell_portable PRIVATE
  src/web/navigation.cpp
  src/web/opener.cpp
  src/web/page_asks.cpp
  src/web/recovery.cpp
  src/web/render_device.cpp
  src/web/service_scripts.cpp
  src/web/uri_split.cpp
  src/web/url.cpp
  src/web/web_content.cpp)
