# Script mode: builds the shipped index.html from the page template and the
# source files named, in order, by the parts list.
#   cmake -DTEMPLATE=page.html -DPARTS=page-parts.txt -DSOURCE_DIR=dir
#         -DVARIANT=desktop -DOUTPUT=index.html -P assemble_page.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")

file(STRINGS "${PARTS}" parts)
set(styles "")
set(scripts "")
foreach(part IN LISTS parts)
  string(STRIP "${part}" part)
  if(part STREQUAL "" OR part MATCHES "^#")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${part}" text)
  if(part MATCHES "\\.css$")
    string(APPEND styles "/* ${part} */\n${text}\n")
  elseif(part MATCHES "\\.js$")
    string(APPEND scripts "// ${part}\n${text}\n")
  else()
    message(FATAL_ERROR "${PARTS}: ${part} is neither a .css nor a .js file")
  endif()
endforeach()

file(READ "${TEMPLATE}" page)
string(REPLACE "/*@STYLES@*/" "${styles}" page "${page}")
string(REPLACE "/*@SCRIPTS@*/" "${scripts}" page "${page}")
string(REPLACE "@MERVANA_VARIANT@" "${VARIANT}" page "${page}")

write_if_changed("${OUTPUT}" "${page}")
