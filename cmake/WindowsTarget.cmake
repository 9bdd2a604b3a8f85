# Settings of a Windows build (cmake/mingw-w64.cmake).

# Boost and nlohmann/json are used as headers only, and the build machine's
# copies serve the cross-compiler as well. They live in /usr/include beside
# the Linux C library's headers, which must never shadow the Windows ones,
# so each is linked alone into a directory of the build tree and only that
# directory goes on the include path.
set(MERVANA_HOST_INCLUDE_DIR "/usr/include" CACHE PATH
    "Where the build machine keeps the boost and nlohmann header directories")
set(host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${host_headers}")
foreach(dir boost nlohmann)
  if(NOT IS_DIRECTORY "${MERVANA_HOST_INCLUDE_DIR}/${dir}")
    message(FATAL_ERROR "${MERVANA_HOST_INCLUDE_DIR}/${dir} is missing: run scripts/deps.sh windows")
  endif()
  file(CREATE_LINK "${MERVANA_HOST_INCLUDE_DIR}/${dir}" "${host_headers}/${dir}" SYMBOLIC)
endforeach()
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${host_headers}")

# Windows 10 and later; Boost.Asio wants the version stated. Boost's error
# messages (the busy port in startup.log) come in UTF-8 like everything else
# the agent writes, not in the system's code page.
add_compile_definitions(_WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX BOOST_SYSTEM_USE_UTF8)
# Each executable stands alone: the C and C++ runtimes and winpthreads are
# linked in rather than shipped as DLLs next to it.
add_link_options(-static)
