# Test settings shared by the test executables. Every test gets a time limit,
# so that a regression fails instead of hanging CI. Tests that run the agent
# on its fixed port run each in a network namespace of its own, so CTest may
# run them side by side; where no namespace can be made here, they fall back
# to taking the port one at a time.
include(GoogleTest)

set(MERVANA_TEST_TIMEOUT 180 CACHE STRING "Seconds one test may take before CTest stops it")
# CTest's default limit for every test of this build that sets none itself
# (tests registered elsewhere than through mervana_discover_tests).
file(WRITE "${PROJECT_BINARY_DIR}/DartConfiguration.tcl" "TimeOut: ${MERVANA_TEST_TIMEOUT}\n")
option(MERVANA_TESTS_OWN_NETWORK "Run each test on the agent's port in a network namespace of its own" ON)
set(MERVANA_OWN_NETWORK "${PROJECT_SOURCE_DIR}/common/testing/own_network.sh")
set(own_network_result 1)
if(MERVANA_TESTS_OWN_NETWORK)
  execute_process(COMMAND "${MERVANA_OWN_NETWORK}" true
    RESULT_VARIABLE own_network_result OUTPUT_QUIET ERROR_QUIET)
endif()
if(own_network_result EQUAL 0)
  set(MERVANA_OWN_NETWORK_WORKS ON)
else()
  set(MERVANA_OWN_NETWORK_WORKS OFF)
  message(STATUS "Tests on the agent's port run one at a time (no network namespace of their own)")
endif()

# mervana_discover_tests(<target> [AGENT_PORT]): registers the target's
# GoogleTest cases with CTest, each with the time limit; AGENT_PORT for
# executables whose tests take 127.0.0.1:48765.
function(mervana_discover_tests target)
  cmake_parse_arguments(arg "AGENT_PORT" "" "" ${ARGN})
  set(properties TIMEOUT ${MERVANA_TEST_TIMEOUT})
  if(arg_AGENT_PORT)
    if(MERVANA_OWN_NETWORK_WORKS)
      # GoogleTest's discovery runs both the listing and every test through
      # the target's emulator: here, the namespace wrapper.
      set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR "${MERVANA_OWN_NETWORK}")
    else()
      list(APPEND properties RESOURCE_LOCK agent_port)
    endif()
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 PROPERTIES ${properties})
endfunction()
