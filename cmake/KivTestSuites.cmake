# Run by ctest (from a test program's include file, see kiv_test in tests/CMakeLists.txt): lists
# the program's test suites and writes one ctest test per suite into KIV_TEST_SUITES.
# In: KIV_TEST_PROGRAM, KIV_TEST_NAME, KIV_TEST_DIR, KIV_TEST_LABEL, KIV_TEST_SERIAL (true for one
# at a time), KIV_TEST_TIMEOUT (seconds, or empty), KIV_TEST_SUITES.
execute_process(
  COMMAND "${KIV_TEST_PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${KIV_TEST_DIR}"
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${KIV_TEST_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()

set(properties WORKING_DIRECTORY "${KIV_TEST_DIR}" LABELS "${KIV_TEST_LABEL}")
# The game-process suites are the longest chain, since they run one at a time: they start first
# (ctest runs the costliest first before it has timings of its own).
if(KIV_TEST_SERIAL)
  list(APPEND properties RESOURCE_LOCK kiv_game_process COST 1000)
endif()
if(KIV_TEST_TIMEOUT)
  list(APPEND properties TIMEOUT "${KIV_TEST_TIMEOUT}")
endif()
set(quoted "")
foreach(item IN LISTS properties)
  string(APPEND quoted " [==[${item}]==]")
endforeach()

# A suite's line is its name and a dot, perhaps followed by a comment (a typed suite's parameter);
# its tests follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(test "${KIV_TEST_NAME}.${suite}")
    string(APPEND content "add_test([==[${test}]==] [==[${KIV_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES${quoted})\n")
  endif()
endforeach()
file(WRITE "${KIV_TEST_SUITES}" "${content}")
