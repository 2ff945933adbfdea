# cmake -DDIR=scenarios -DOUT=file.cpp -P embed_scenarios.cmake
#
# Writes OUT: a C++ source holding every scenario file DIR/*.json as a string,
# by name (the file's stem), for the bench's built-in scenarios. Run as a
# build step whenever a scenario changes.
file(GLOB FILES ${DIR}/*.json)
set(body "")
foreach(f ${FILES})
  get_filename_component(name ${f} NAME_WE)
  file(READ ${f} text HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" text "${text}")
  string(APPEND body "    {\"${name}\", std::string(\"${text}\", sizeof(\"${text}\") - 1)},\n")
endforeach()
file(WRITE ${OUT} "// Generated from scenarios/*.json: the built-in scenarios by name.\n#include <map>\n#include <string>\n\nnamespace host {\n\nconst std::map<std::string, std::string>& builtin_scenario_texts() {\n  static const std::map<std::string, std::string> texts = {\n${body}  };\n  return texts;\n}\n\n}  // namespace host\n")
