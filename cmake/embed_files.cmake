# Script mode: turns files into a C++ source that defines one function
# returning them as mervana::EmbeddedFiles.
#   cmake -DOUTPUT=out.cpp -DFUNCTION=name -DENTRIES="name=path|name=path" -P embed_files.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")

string(REPLACE "|" ";" ENTRIES "${ENTRIES}")

set(arrays "")
set(table "")
set(index 0)
foreach(entry IN LISTS ENTRIES)
  string(FIND "${entry}" "=" eq)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${entry}" ${start} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps empty files legal C++; it is not part of the file.
  string(APPEND arrays "const unsigned char file${index}[] = {${bytes}0};\n")
  string(APPEND table "    {\"${name}\", {reinterpret_cast<const char*>(file${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Generated at build time; do not edit.\n#include \"common/embedded_files.hpp\"\n\nnamespace {\n${arrays}\nconst mervana::EmbeddedFile files[] = {\n${table}};\n}  // namespace\n\nconst mervana::EmbeddedFiles& ${FUNCTION}() {\n    static const mervana::EmbeddedFiles embedded{files};\n    return embedded;\n}\n")

write_if_changed("${OUTPUT}" "${content}")
