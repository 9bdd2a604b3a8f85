# Script mode, run by CTest: assembles a page from first.js (main script) and
# one other fixture script (install script: the two blocks share one global
# scope) and checks what the assembly did.
#   cmake -DASSEMBLE=assemble_page.cmake -DFIXTURES=dir -DSECOND=clash-var.js
#         -DWORK=dir [-DCLASH=text] -P check_assembly.cmake
# Without CLASH the assembly must succeed and hold both scripts; with it, it
# must fail, write no page, and say CLASH.
cmake_minimum_required(VERSION 3.20)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/parts.txt" "[main-script]\nfirst.js\n[install-script]\n${SECOND}\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DTEMPLATE=${FIXTURES}/page.html -DPARTS=${WORK}/parts.txt -DSOURCE_DIR=${FIXTURES}
          -DVARIANT=desktop -DOUTPUT=${WORK}/index.html -P "${ASSEMBLE}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)

if(NOT DEFINED CLASH)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the assembly of first.js and ${SECOND} failed:\n${output}")
  endif()
  file(READ "${WORK}/index.html" page)
  foreach(part "/* first.js */" "/* ${SECOND} */")
    string(FIND "${page}" "${part}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the page lacks ${part}")
    endif()
  endforeach()
  return()
endif()

if(result EQUAL 0)
  message(FATAL_ERROR "the assembly of first.js and ${SECOND} passed; expected it to refuse ${CLASH}")
endif()
if(EXISTS "${WORK}/index.html")
  message(FATAL_ERROR "a refused assembly wrote the page")
endif()
string(FIND "${output}" "${CLASH}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the refusal does not say \"${CLASH}\":\n${output}")
endif()
