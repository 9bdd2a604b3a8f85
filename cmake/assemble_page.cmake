# Script mode: builds the shipped index.html from the page template and the
# source files that the parts list names, section by section and in order.
#   cmake -DTEMPLATE=page.html -DPARTS=page-parts.txt -DSOURCE_DIR=dir
#         -DVARIANT=desktop -DOUTPUT=index.html -P assemble_page.cmake
# Each section's files (page_parts.cmake reads the list) replace the marker
# "@name@" of the section, written as /*@name@*/ or <!--@name@-->, in the
# template.
#
# All the page's scripts share one global scope, where a later declaration
# silently replaces an earlier one of the same name: the assembly fails,
# naming both files, when two scripts (or one twice) declare the same
# top-level name.
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/page_parts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/page_script_names.cmake")

mervana_page_parts("${PARTS}" "${SOURCE_DIR}" page)
set(sections "${page_SECTIONS}")

set(clashes "")
foreach(section IN LISTS sections)
  foreach(file IN LISTS page_FILES_${section})
    if(NOT file MATCHES "\\.js$")
      continue()
    endif()
    mervana_page_script_names("${SOURCE_DIR}/${file}" declared)
    foreach(entry IN LISTS declared)
      string(REPLACE "|" ";" fields "${entry}")
      list(GET fields 0 name)
      list(GET fields 1 kind)
      list(GET fields 2 line)
      # "$" cannot be part of a variable name; "-" cannot be part of a script's.
      string(REPLACE "$" "-" key "${name}")
      set(here "${file}:${line} (${kind})")
      if(DEFINED first_${key})
        string(APPEND clashes "\n  ${name}: ${first_${key}} and ${here}")
      else()
        set(first_${key} "${here}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(NOT clashes STREQUAL "")
  message(FATAL_ERROR "${PARTS}: the page's scripts share one global scope, and these top-level names are "
    "declared twice (the later would silently replace the earlier):${clashes}")
endif()
foreach(section IN LISTS sections)
  set(text_${section} "")
  foreach(file IN LISTS page_FILES_${section})
    file(READ "${SOURCE_DIR}/${file}" text)
    if(file MATCHES "\\.css$" OR file MATCHES "\\.js$")
      string(APPEND text_${section} "/* ${file} */\n${text}\n")
    elseif(file MATCHES "\\.html$")
      string(APPEND text_${section} "<!-- ${file} -->\n${text}\n")
    else()
      message(FATAL_ERROR "${PARTS}: ${file} is not a .css, .js or .html file")
    endif()
  endforeach()
endforeach()

file(READ "${TEMPLATE}" page)
foreach(section IN LISTS sections)
  set(found FALSE)
  foreach(marker "/*@${section}@*/" "<!--@${section}@-->")
    string(FIND "${page}" "${marker}" at)
    if(at GREATER -1)
      string(REPLACE "${marker}" "${text_${section}}" page "${page}")
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${TEMPLATE} has no marker for the section [${section}]")
  endif()
endforeach()
string(REPLACE "@MERVANA_VARIANT@" "${VARIANT}" page "${page}")

write_if_changed("${OUTPUT}" "${page}")
