# Included by the generator scripts: rewrites a generated file only when its
# content changes, so what depends on it is not rebuilt needlessly.
function(write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()
