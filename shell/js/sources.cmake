# Page-side scripts, embedded as they are; the bridge assembles them per window.
set(shell_page_scripts world.js webview2.js core.js app.js window.js dpi.js event.js path.js image.js menu.js tray.js
  webview.js mocks.js)
list(TRANSFORM shell_page_scripts PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/js/)
embed_files(shell shell_page_scripts ${CMAKE_CURRENT_SOURCE_DIR}/js FILES ${shell_page_scripts})

# The page modules of the built-in services, embedded as they are.
set(shell_service_scripts dialog.js global_shortcut.js notification.js positioner.js shell.js)
list(TRANSFORM shell_service_scripts PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/js/)
embed_files(shell shell_service_scripts ${CMAKE_CURRENT_SOURCE_DIR}/js FILES ${shell_service_scripts})

# The scripts every frame gets, whatever its page: the announcements of its dialogs and prints, and
# its isolated-world watcher.
set(shell_frame_scripts frame_guard.js frame_watch.js)
list(TRANSFORM shell_frame_scripts PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/js/)
embed_files(shell shell_frame_scripts ${CMAKE_CURRENT_SOURCE_DIR}/js FILES ${shell_frame_scripts})
