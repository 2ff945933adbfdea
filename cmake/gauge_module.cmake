# add_gauge_module(NAME SOURCES ... [RESOURCES ...] [DEFINITIONS ...]
#                  [EXPORTS ...] [OUTPUT_DIRECTORY dir] [TARGET target] [NO_SHELL] [NO_VERSION])
#
# Builds NAME.gau from the gauge's sources and its resource scripts, with the
# module rules below: exports from a generated .def, the version resource, the
# preferred base from the table below (a name outside the table, such as a
# test fixture, keeps the linker's default base).
#   NO_SHELL          the sources bring their own Linkage, ImportTable and DllMain
#   NO_VERSION        no version resource
#   EXPORTS           the exported records (default: Linkage ImportTable)
#   DEFINITIONS       preprocessor definitions for the sources
#   OUTPUT_DIRECTORY  where the file goes (default: modules/ of the build tree)
#   TARGET            the target's name (default: NAME)

# The ten modules, in deliverable order. This list drives the build (one
# directory under gauges/ each), the preferred bases and the suites' list of
# modules. Module i prefers base 0x3A000000 + i * 0x00400000, so no two overlap.
set(GAUGE_MODULES
  PitotDial ClimbDial RevDial TankDial CrankButton
  CrankLamp MasterButton MasterLamp CutoffLever LampBank)

function(gauge_module_base name out)
  list(FIND GAUGE_MODULES ${name} index)
  if(index LESS 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  math(EXPR base "0x3A000000 + ${index} * 0x00400000" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${base} PARENT_SCOPE)
endfunction()

# write_gauge_module_list(FILE): a C++ header listing the ten modules in
# deliverable order, for the suites that run over all of them; rewritten only
# when the table changes.
function(write_gauge_module_list out)
  set(module_list "")
  foreach(m ${GAUGE_MODULES})
    string(APPEND module_list "    \"${m}\",\n")
  endforeach()
  file(WRITE ${out}.tmp
    "// Generated from the module table: the ten gauge modules, in deliverable order.\n#pragma once\ninline constexpr const char* kGaugeModules[] = {\n${module_list}};\n")
  file(COPY_FILE ${out}.tmp ${out} ONLY_IF_DIFFERENT)
endfunction()

# Module code: small, no C++ run-time, no exception-frame tables (nothing in a
# module unwinds), no compiler identification strings, SSE2 doubles so every product is rounded to double precision
# exactly as written, and no merging of identical functions (every element
# keeps a callback of its own).
set(GAUGE_MODULE_COMPILE_OPTIONS
  -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-ipa-icf -fno-ident -fomit-frame-pointer
  -msse2 -mfpmath=sse -Wall -Wextra -Wno-missing-field-initializers)

# Module linking. The gauge code needs no constructors, exit functions, heap
# or streams, so no start-up files and no C run-time are linked: the library's
# entry is DllMain itself and kernel32 is the only import library (libgcc
# only for any helper the compiler might call). No time stamp in the header:
# the same sources give the same file. Relocations are kept, but the module is
# not marked for address randomisation, so the loader honours its preferred
# base whenever that range is free. The linker script lays out the sections:
# code alone in .text, the read-only constants in .rdata, the records in
# .data, so nothing executable is writable and no constant is executable.
set(GAUGE_MODULE_LINKER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gauge_module.ld)
set(GAUGE_MODULE_LINK_OPTIONS
  -s -nostartfiles -nostdlib -Wl,--entry,_DllMain@12
  -Wl,--no-insert-timestamp -Wl,--enable-reloc-section -Wl,--disable-dynamicbase -Wl,--nxcompat
  -Wl,--file-alignment,0x200 -Wl,-T,${GAUGE_MODULE_LINKER_SCRIPT})
set(GAUGE_MODULE_LINK_LIBRARIES kernel32 gcc)

function(add_gauge_module name)
  cmake_parse_arguments(ARG "NO_SHELL;NO_VERSION" "OUTPUT_DIRECTORY;TARGET" "SOURCES;RESOURCES;DEFINITIONS;EXPORTS" ${ARGN})
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${name})
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  endif()
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS Linkage ImportTable)
  endif()
  gauge_module_base(${name} base)

  # Exports by their fixed ordinals: Linkage 1, ImportTable 2.
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.def)
  set(def_text "LIBRARY \"${name}.gau\"\nEXPORTS\n")
  foreach(record ${ARG_EXPORTS})
    if(record STREQUAL "Linkage")
      string(APPEND def_text "    Linkage @1 DATA\n")
    elseif(record STREQUAL "ImportTable")
      string(APPEND def_text "    ImportTable @2 DATA\n")
    else()
      message(FATAL_ERROR "${name}: a module exports only Linkage and ImportTable, not ${record}")
    endif()
  endforeach()
  file(WRITE ${def}.tmp "${def_text}")
  file(COPY_FILE ${def}.tmp ${def} ONLY_IF_DIFFERENT)

  set(sources ${ARG_SOURCES} ${ARG_RESOURCES} ${def})
  if(NOT ARG_NO_VERSION)
    set(GAUGE_NAME ${name})
    set(version_rc ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/shell/version.rc.in ${version_rc} @ONLY)
    list(APPEND sources ${version_rc})
  endif()

  add_library(${ARG_TARGET} SHARED ${sources})
  target_include_directories(${ARG_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/shell)
  target_compile_options(${ARG_TARGET} PRIVATE ${GAUGE_MODULE_COMPILE_OPTIONS})
  target_compile_definitions(${ARG_TARGET} PRIVATE ${ARG_DEFINITIONS})
  # Resource scripts find their pictures relative to the repository root, and
  # a changed picture rebuilds the module.
  foreach(rc ${ARG_RESOURCES})
    get_filename_component(rc_path ${rc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(SOURCE ${rc} APPEND PROPERTY INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR})
    file(STRINGS ${rc_path} picture_lines REGEX "BITMAP")
    set(pictures "")
    foreach(line ${picture_lines})
      if(line MATCHES "\"([^\"]+)\"")
        list(APPEND pictures ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES pictures)
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${pictures})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc_path})
  endforeach()
  set(link_options ${GAUGE_MODULE_LINK_OPTIONS})
  if(base)
    list(APPEND link_options -Wl,--image-base,${base})
  endif()
  target_link_options(${ARG_TARGET} PRIVATE ${link_options})
  # The shell whole, after the gauge's own objects: the same order on every
  # generator's link line, and so the same file.
  if(NOT ARG_NO_SHELL)
    target_link_libraries(${ARG_TARGET} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,gauge_shell>")
  endif()
  target_link_libraries(${ARG_TARGET} PRIVATE ${GAUGE_MODULE_LINK_LIBRARIES})
  set_target_properties(${ARG_TARGET} PROPERTIES
    PREFIX "" SUFFIX ".gau" OUTPUT_NAME ${name}
    LINK_DEPENDS ${GAUGE_MODULE_LINKER_SCRIPT}
    RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  if(base)
    set_property(GLOBAL APPEND PROPERTY GAUGE_MODULE_TARGETS ${ARG_TARGET})
  endif()
endfunction()
