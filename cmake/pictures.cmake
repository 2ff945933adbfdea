# What dist/ shows besides the files themselves, drawn by the built
# panelhost.exe from the built modules, into pictures/ of the build tree (the
# Makefile copies them to dist/): the whole panel at the default flight state
# with its layout as a panel configuration, and the engine-start scenario
# (built into panelhost.exe) flown on the panel. Each is drawn again only when
# panelhost.exe or a module has changed. Paths are relative to the build tree:
# an absolute Linux path starts with a slash, which a Windows program may read
# as an option.
set(PICTURES_DIR ${CMAKE_BINARY_DIR}/pictures)
file(MAKE_DIRECTORY ${PICTURES_DIR})
get_property(picture_modules GLOBAL PROPERTY GAUGE_MODULE_TARGETS)
set(picture_inputs panelhost ${picture_modules})
set(run_panelhost ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX_DIR} ${CMAKE_CROSSCOMPILING_EMULATOR}
  $<TARGET_FILE:panelhost>)
add_custom_command(OUTPUT ${PICTURES_DIR}/panel.png ${PICTURES_DIR}/panel.cfg.example
  COMMAND ${run_panelhost} panel modules -o pictures/panel.png --write-cfg pictures/panel.cfg.example
  DEPENDS ${picture_inputs}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Drawing the panel" VERBATIM)
add_custom_command(OUTPUT ${PICTURES_DIR}/engine-start.gif
  COMMAND ${run_panelhost} play engine-start modules -o pictures/engine-start.gif
  DEPENDS ${picture_inputs}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Flying the engine-start scenario into an animation" VERBATIM)
add_custom_target(pictures ALL DEPENDS ${PICTURES_DIR}/panel.png ${PICTURES_DIR}/engine-start.gif)
# After the prefix is set up, but not again whenever Wine rewrites its files.
add_dependencies(pictures wine_prefix)
