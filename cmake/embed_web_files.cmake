# The bench page's files as resources of the program that serves them.
# web/files.txt lists the page's files, one "SERVED-NAME FILE" a line (FILE
# relative to web/). They become RCDATA resources of panelhost.exe, through an
# .rc generated here, and a table of served name -> resource id that the
# server looks names up in: nothing outside that set can be asked for.
set(WEB_DIR ${PROJECT_SOURCE_DIR}/web)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${WEB_DIR}/files.txt)
file(STRINGS ${WEB_DIR}/files.txt web_lines)
set(web_rc "// Generated from web/files.txt: the bench page's files.\n")
set(web_table "")
set(web_files "")
set(web_id 100)
foreach(line IN LISTS web_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^([A-Za-z0-9._-]+)[ \t]+([A-Za-z0-9._/-]+)$")
    message(FATAL_ERROR "web/files.txt: \"${line}\" is not SERVED-NAME FILE (letters, digits, . _ - and / only)")
  endif()
  set(served ${CMAKE_MATCH_1})
  set(relative ${CMAKE_MATCH_2})
  set(file ${WEB_DIR}/${relative})
  if(relative MATCHES "(^|/)\\.\\.(/|$)" OR NOT EXISTS ${file})
    message(FATAL_ERROR "web/files.txt: ${relative} is not a file under web/ (the npm packages come from scripts/bootstrap)")
  endif()
  string(APPEND web_rc "${web_id} RCDATA \"${file}\"\n")
  string(APPEND web_table "    {\"${served}\", ${web_id}},\n")
  list(APPEND web_files ${file})
  math(EXPR web_id "${web_id} + 1")
endforeach()
set(WEB_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/bench_web)
file(MAKE_DIRECTORY ${WEB_GENERATED})
file(WRITE ${WEB_GENERATED}/bench_web_files.rc.tmp "${web_rc}")
file(COPY_FILE ${WEB_GENERATED}/bench_web_files.rc.tmp ${WEB_GENERATED}/bench_web_files.rc ONLY_IF_DIFFERENT)
file(WRITE ${WEB_GENERATED}/bench_web_files.h.tmp
  "// Generated from web/files.txt: each served name and its RCDATA resource.\n#pragma once\n"
  "struct WebFile {\n  const char* name;\n  int id;\n};\ninline constexpr WebFile kWebFiles[] = {\n${web_table}};\n")
file(COPY_FILE ${WEB_GENERATED}/bench_web_files.h.tmp ${WEB_GENERATED}/bench_web_files.h ONLY_IF_DIFFERENT)
# The page's files are rebuilt into the resources whenever one changes.
set_source_files_properties(${WEB_GENERATED}/bench_web_files.rc PROPERTIES OBJECT_DEPENDS "${web_files}")
