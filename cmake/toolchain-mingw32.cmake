# Cross toolchain for 32-bit Windows: mingw-w64 (i686, posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Windows programs run through Wine when built on Linux, in the build's Wine
# environment (scripts/wine-env: the prefix from WINEPREFIX, Wine's session
# started apart from the tests' output streams).
if(CMAKE_HOST_UNIX)
  find_program(WINE_PROGRAM wine REQUIRED)
  get_filename_component(WINE_ENV_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-env ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_ENV_SCRIPT} ${WINE_PROGRAM})
endif()
