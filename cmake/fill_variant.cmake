# Script mode: copies a shipped file with "@MERVANA_VARIANT@" replaced by the
# variant it is built for.
#   cmake -DINPUT=file -DVARIANT=desktop -DOUTPUT=out -P fill_variant.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
file(READ "${INPUT}" text)
string(REPLACE "@MERVANA_VARIANT@" "${VARIANT}" text "${text}")
write_if_changed("${OUTPUT}" "${text}")
