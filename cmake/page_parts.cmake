# Reads the list of the page's sources (frontend/page-parts.txt), for the
# configuration, which needs the files to depend on, and for the assembly,
# which puts them together; reading it one way keeps the two from drifting.
#
#   mervana_page_parts(<parts file> <source dir> <prefix> [CONFIGURE_DEPENDS])
#
# A "[name]" line starts a section; a line starting with # and a blank line
# are skipped; blanks around a line do not count. Every other line names a
# file under <source dir>, or, with a wildcard (src/screens/*/*.js), its
# matches in name order. Sets <prefix>_SECTIONS to the section names in order
# and <prefix>_FILES_<name> to each section's files, relative to <source dir>.
# CONFIGURE_DEPENDS re-runs the configuration when a wildcard's matches change.
function(mervana_page_parts parts_file source_dir prefix)
  cmake_parse_arguments(PARSE_ARGV 3 arg "CONFIGURE_DEPENDS" "" "")
  set(depends "")
  if(arg_CONFIGURE_DEPENDS)
    set(depends CONFIGURE_DEPENDS)
  endif()

  file(STRINGS "${parts_file}" lines)
  set(sections "")
  set(current "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(line MATCHES "^\\[([a-z-]+)\\]$")
      set(current "${CMAKE_MATCH_1}")
      list(APPEND sections "${current}")
      set(files_${current} "")
      continue()
    endif()
    if(current STREQUAL "")
      message(FATAL_ERROR "${parts_file}: ${line} comes before any [section]")
    endif()
    if(line MATCHES "[*?]")
      file(GLOB matches RELATIVE "${source_dir}" ${depends} "${source_dir}/${line}")
      list(SORT matches)
      list(APPEND files_${current} ${matches})
    else()
      list(APPEND files_${current} "${line}")
    endif()
  endforeach()

  set(${prefix}_SECTIONS "${sections}" PARENT_SCOPE)
  foreach(section IN LISTS sections)
    set(${prefix}_FILES_${section} "${files_${section}}" PARENT_SCOPE)
  endforeach()
endfunction()
