# add_gauge_module(NAME SOURCES ... RESOURCES ...)
#
# Builds NAME.gau from the shell, the gauge's sources and its resource script:
# exports from a generated .def, the version resource, the preferred base from
# the table below.

# The ten modules, in deliverable order; module i prefers base
# 0x3A000000 + i * 0x00400000, so no two overlap.
set(GAUGE_MODULES
  PitotDial ClimbDial RevDial TankDial CrankButton
  CrankLamp MasterButton MasterLamp CutoffLever LampBank)

function(gauge_module_base name out)
  list(FIND GAUGE_MODULES ${name} index)
  if(index LESS 0)
    message(FATAL_ERROR "${name} is not in the module table")
  endif()
  math(EXPR base "0x3A000000 + ${index} * 0x00400000" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${base} PARENT_SCOPE)
endfunction()

# Module code: small, no C++ run-time, SSE2 doubles so every product is
# rounded to double precision exactly as written, and no merging of identical
# functions (every element keeps a callback of its own).
set(GAUGE_MODULE_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-ipa-icf -msse2 -mfpmath=sse -Wall -Wextra -Wno-missing-field-initializers)

set(GAUGE_DIST_DIR ${PROJECT_SOURCE_DIR}/dist)

function(add_gauge_module name)
  cmake_parse_arguments(ARG "" "RESOURCES" "SOURCES" ${ARGN})
  gauge_module_base(${name} base)

  set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
  file(WRITE ${def} "LIBRARY \"${name}.gau\"\nEXPORTS\n    Linkage @1 DATA\n    ImportTable @2 DATA\n")

  set(GAUGE_NAME ${name})
  set(version_rc ${CMAKE_CURRENT_BINARY_DIR}/${name}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/shell/version.rc.in ${version_rc} @ONLY)

  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_RESOURCES} ${version_rc} ${def} $<TARGET_OBJECTS:gauge_shell>)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/shell)
  target_compile_options(${name} PRIVATE ${GAUGE_MODULE_COMPILE_OPTIONS})
  # Resource scripts find their pictures relative to the repository root, and
  # a changed picture rebuilds the module.
  set_property(SOURCE ${ARG_RESOURCES} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
  foreach(rc ${ARG_RESOURCES})
    file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${rc} picture_lines REGEX "BITMAP")
    set(pictures "")
    foreach(line ${picture_lines})
      if(line MATCHES "\"([^\"]+)\"")
        list(APPEND pictures ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES pictures)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${pictures})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc})
  endforeach()
  # No time stamp in the header: the same sources give the same file. Relocations
  # are kept, but the module is not marked for address randomisation, so the
  # loader honours its preferred base whenever that range is free.
  target_link_options(${name} PRIVATE -s -static -static-libgcc -Wl,--image-base,${base} -Wl,--no-insert-timestamp
    -Wl,--enable-reloc-section -Wl,--disable-dynamicbase -Wl,--nxcompat)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".gau" OUTPUT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULE_TARGETS ${name})
endfunction()
