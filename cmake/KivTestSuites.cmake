# Run by ctest (from a test program's include file, see kiv_test in tests/CMakeLists.txt): lists
# the program's test suites and writes one ctest test per suite into KIV_TEST_SUITES.
# In: KIV_TEST_PROGRAM, KIV_TEST_NAME, KIV_TEST_DIR, KIV_TEST_LABEL, KIV_TEST_SERIAL (true for one
# at a time), KIV_TEST_PAIRED (of those, the suites that may run two at a time), KIV_TEST_TIMEOUT
# (seconds, or empty), KIV_TEST_SUITES.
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
if(KIV_TEST_TIMEOUT)
  list(APPEND properties TIMEOUT "${KIV_TEST_TIMEOUT}")
endif()

# The game-process suites are the longest chain: they start first (ctest runs the costliest first
# before it has timings of its own). A suite that plays against the clock (a fight, a walk, the
# squad) takes both of the game's locks and runs alone; the paired ones (menus, screens, damaged
# files) take one of the two locks, by their place in the list (the first, third and so on one lock,
# the others the other: the list alternates them so the two shares take about as long), so two of
# them may play at once; they come after the others until ctest has timings of its own.
# quoted_properties(SUITE OUT): the suite's properties, quoted for add_test's file.
function(quoted_properties suite out)
  set(quoted "")
  foreach(item IN LISTS properties)
    string(APPEND quoted " [==[${item}]==]")
  endforeach()
  if(KIV_TEST_SERIAL)
    string(REGEX REPLACE "^.*/" "" base "${suite}")
    # ctest reads this file without the policies that allow if(IN_LIST).
    list(FIND KIV_TEST_PAIRED "${base}" paired)
    if(paired GREATER -1)
      math(EXPR lock "${paired} % 2")
      string(APPEND quoted " RESOURCE_LOCK kiv_game_process_${lock} COST 500")
    else()
      string(APPEND quoted " RESOURCE_LOCK [==[kiv_game_process_0;kiv_game_process_1]==] COST 1000")
    endif()
  endif()
  set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

# A suite's line is its name and a dot, perhaps followed by a comment (a typed suite's parameter);
# its tests follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(test "${KIV_TEST_NAME}.${suite}")
    string(APPEND content "add_test([==[${test}]==] [==[${KIV_TEST_PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n")
    quoted_properties("${suite}" quoted)
    string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES${quoted})\n")
  endif()
endforeach()
file(WRITE "${KIV_TEST_SUITES}" "${content}")
