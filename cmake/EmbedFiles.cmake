# mervana_embed_files(<target> FUNCTION <name> ENTRIES <name=path>...)
# Builds a static library whose one function returns the files, embedded.
function(mervana_embed_files target)
  cmake_parse_arguments(ARG "" "FUNCTION" "ENTRIES" ${ARGN})
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}.cpp")
  set(paths "")
  foreach(entry IN LISTS ARG_ENTRIES)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND paths "${path}")
  endforeach()
  string(REPLACE ";" "|" entries_arg "${ARG_ENTRIES}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DFUNCTION=${ARG_FUNCTION}
            "-DENTRIES=${entries_arg}" -P "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    DEPENDS ${paths} "${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake"
    COMMENT "Embedding files into ${target}"
    VERBATIM)
  add_library(${target} STATIC "${output}")
  target_link_libraries(${target} PUBLIC mervana_common)
endfunction()
