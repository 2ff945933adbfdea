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
  add_custom_target(wine_prefix_boot DEPENDS ${WINE_PREFIX_STAMP})
  # Every module looks for its sound library at each update; where it is
  # absent, the loader under Wine reads every directory of the search path
  # through to find that no name matches in any case. Wine's default PATH
  # repeats system32 (790 names) and the Windows directory, which the loader
  # searches anyway: with PATH empty a miss costs 0.8 ms instead of 2.1 ms,
  # and a panel of ten modules ticking 18 times a second takes a quarter of a
  # core less. Where the library is found is unchanged (the program's own
  # directory, the one SetDllDirectory names, system32, the Windows
  # directory). The mark lives in the prefix, so that a prefix made afresh
  # gets its PATH set again.
  set(search_path_stamp ${WINE_PREFIX_DIR}/search-path-set)
  add_custom_command(OUTPUT ${search_path_stamp}
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${WINE_PREFIX_DIR}
      sh -c "\"$0\" wine reg add \"$1\" /v PATH /t REG_EXPAND_SZ /d '' /f >/dev/null 2>&1 || echo 'the Wine prefix keeps its PATH: modules find no sound library more slowly'"
      ${WINE_ENV_SCRIPT} "HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment"
    COMMAND ${CMAKE_COMMAND} -E touch ${search_path_stamp}
    DEPENDS ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Emptying the Wine prefix's PATH" VERBATIM)
  add_custom_target(wine_prefix ALL DEPENDS ${search_path_stamp})
  add_dependencies(wine_prefix wine_prefix_boot)
else()
  add_custom_target(wine_prefix)
endif()
