# The build's Wine prefix (build/win32/wineprefix), set up once as a build
# step of its own, so that it is made while the compiles run rather than after
# them: the pictures (cmake/pictures.cmake) and the Windows-side suites run in
# it. On a Windows host there is none to make.
set(WINE_PREFIX_DIR ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_PREFIX_STAMP ${WINE_PREFIX_DIR}/system.reg)
if(CMAKE_HOST_UNIX)
  # Quietly, as the first run of any Wine program would; scripts/wine-env
  # starts Wine's session apart from the build's output streams.
  add_custom_command(OUTPUT ${WINE_PREFIX_STAMP}
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX_DIR}
      sh -c "\"$0\" wineboot -i >/dev/null 2>&1 || true" ${WINE_ENV_SCRIPT}
    COMMENT "Setting up the Wine prefix" VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${WINE_PREFIX_STAMP})
else()
  add_custom_target(wine_prefix)
endif()
