# cmake -DNM=nm -DDLLTOOL=dlltool -DLIB_DIR=dir -DDLLS="user32;gdi32" -DINPUTS="a.a;b.a"
#       -DOUT_DIR=dir -DRSP=file -P delay_imports.cmake
#
# Delay-loads system libraries of a program: a library named in DLLS is
# loaded on the first call into it, not when the program starts. Under Wine
# each library a program imports costs every start of it (user32, gdi32,
# winmm, ole32 and the others together about 60 ms), and panelhost starts
# twice for each command that loads modules (the guard and its child), most
# of which never draw text or write a picture.
#
# For each library, the functions the INPUTS (the program's objects and
# archives) call in it, read from their undefined symbols and its import
# library LIB_DIR/libNAME.a, become a delay-load import library
# OUT_DIR/libNAME_delayed.a. RSP is the linker response file that names those
# libraries and forces each of their functions into the link (-u): the GNU
# linker drops a delay-load thunk that nothing names, which would leave its
# import slot empty. A function called nowhere in INPUTS (or found in no
# delayed library) is imported as usual, at start-up: never missing, at worst
# loaded early.
cmake_minimum_required(VERSION 3.25)

foreach(var NM DLLTOOL LIB_DIR DLLS INPUTS OUT_DIR RSP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "delay_imports.cmake: ${var} is not set")
  endif()
endforeach()

# The __stdcall names (they end in @ and the size of their arguments) that
# NM lists for FILES with OPTION and of symbol TYPE, without the import
# prefix and the leading underscore: "DrawTextA@20".
function(stdcall_symbols out option type what)
  execute_process(COMMAND ${NM} -g ${option} ${ARGN}
    OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${what}:\n${errors}")
  endif()
  string(REGEX MATCHALL "${type} (__imp_)?_[A-Za-z0-9_]+@[0-9]+" listed "${listed}")
  list(TRANSFORM listed REPLACE "^${type} (__imp_)?_" "")
  list(REMOVE_DUPLICATES listed)
  set(${out} "${listed}" PARENT_SCOPE)
endfunction()

# The system functions the objects call.
stdcall_symbols(undefined --undefined-only U "the program's objects" ${INPUTS})

file(MAKE_DIRECTORY ${OUT_DIR})
set(rsp "")
foreach(dll IN LISTS DLLS)
  set(import_library ${LIB_DIR}/lib${dll}.a)
  if(NOT EXISTS ${import_library})
    message(FATAL_ERROR "no import library ${import_library}")
  endif()
  stdcall_symbols(exported --defined-only T "${import_library}" ${import_library})
  set(used "")
  foreach(name IN LISTS undefined)
    if(name IN_LIST exported)
      list(APPEND used ${name})
    endif()
  endforeach()
  if(NOT used)
    continue()
  endif()
  list(SORT used)
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  foreach(name IN LISTS used)
    string(APPEND def "  ${name}\n")
    string(APPEND rsp "-Wl,-u,_${name}\n")
  endforeach()
  set(def_file ${OUT_DIR}/${dll}_delayed.def)
  set(library ${OUT_DIR}/lib${dll}_delayed.a)
  file(WRITE ${def_file} "${def}")
  # -k: imported by the plain name (DrawTextA), as the system library exports it.
  file(REMOVE ${library})
  execute_process(COMMAND ${DLLTOOL} -k -d ${def_file} -y ${library}
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${DLLTOOL} could not make ${library}:\n${errors}")
  endif()
  string(APPEND rsp "\"${library}\"\n")
endforeach()
file(WRITE ${RSP}.tmp "${rsp}")
file(COPY_FILE ${RSP}.tmp ${RSP} ONLY_IF_DIFFERENT)
