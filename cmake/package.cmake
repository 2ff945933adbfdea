# The release archive: one zip named by the version, holding the ten modules,
# panelhost.exe, panel.cfg.example, README.txt and SHA256SUMS of the others.
# The same inputs give the same bytes: the entries in a fixed order, with one
# fixed time, no folder entries (tools/package/release_zip writes the zip).
#
#   cmake -DMODULES_DIR=dir -DEXE=panelhost.exe -DEXAMPLE=panel.cfg.example
#         -DREADME=docs/README.txt -DVERSION_FROM=CMakeLists.txt -DWORK=dir -DOUT_DIR=dir
#         -DZIP_TOOL=release_zip -P cmake/package.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var MODULES_DIR EXE EXAMPLE README VERSION_FROM WORK OUT_DIR ZIP_TOOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package.cmake: -D${var}=... is missing")
  endif()
endforeach()

file(READ ${VERSION_FROM} top)
if(NOT top MATCHES "set\\(PANELHOST_VERSION ([0-9A-Za-z.-]+)\\)")
  message(FATAL_ERROR "package.cmake: no set(PANELHOST_VERSION ...) in ${VERSION_FROM}")
endif()
set(name light-aircraft-gauges-${CMAKE_MATCH_1})

file(GLOB modules RELATIVE ${MODULES_DIR} ${MODULES_DIR}/*.gau)
list(LENGTH modules count)
if(NOT count EQUAL 10)
  message(FATAL_ERROR "package.cmake: ${MODULES_DIR} holds ${count} modules, not the ten: run make first")
endif()

set(stage ${WORK}/${name})
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${stage})
foreach(m ${modules})
  file(COPY_FILE ${MODULES_DIR}/${m} ${stage}/${m})
endforeach()
file(COPY_FILE ${EXE} ${stage}/panelhost.exe)
file(COPY_FILE ${EXAMPLE} ${stage}/panel.cfg.example)
file(COPY_FILE ${README} ${stage}/README.txt)

set(entries ${modules} panelhost.exe panel.cfg.example README.txt)
list(SORT entries)
set(sums "")
foreach(f ${entries})
  file(SHA256 ${stage}/${f} hash)
  string(APPEND sums "${hash}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")
list(APPEND entries SHA256SUMS)

set(args "")
foreach(f ${entries})
  list(APPEND args ${name}/${f}=${stage}/${f})
endforeach()
file(MAKE_DIRECTORY ${OUT_DIR})
file(GLOB old ${OUT_DIR}/light-aircraft-gauges-*.zip)
if(old)
  file(REMOVE ${old})
endif()
set(zip ${OUT_DIR}/${name}.zip)
execute_process(COMMAND ${ZIP_TOOL} ${zip} ${args} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "package.cmake: the zip could not be written")
endif()
file(SHA256 ${zip} hash)
message(STATUS "${zip}: ${hash}")
