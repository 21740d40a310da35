# Plays a page and checks what the play left, for CTest:
#
#   cmake -DPAGE=<page.html> -DTEST_FILE=<test file the page names>
#         -DOUT=<scratch directory> -DEXPECT=<page.expect> -DKEY=<public key>
#         -DPLAYCHECK=<playcheck> -DPLAYER=<player;arguments...> -P PlayAndCheck.cmake
#
# The page, its script (beside it, ".play") and the test file are copied
# into OUT/page, so the play never writes beside the sources; the player
# is run as PLAYER --out OUT/play OUT/page/<page>, then playcheck on
# OUT/play. Fails when either exits other than 0.
foreach(variable PAGE TEST_FILE OUT EXPECT KEY PLAYCHECK PLAYER)
  if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
    message(FATAL_ERROR "PlayAndCheck: ${variable} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/page" "${OUT}/play")
get_filename_component(page_name "${PAGE}" NAME)
get_filename_component(page_dir "${PAGE}" DIRECTORY)
get_filename_component(page_stem "${PAGE}" NAME_WE)
get_filename_component(test_name "${TEST_FILE}" NAME)
file(COPY "${PAGE}" "${page_dir}/${page_stem}.play" "${TEST_FILE}" DESTINATION "${OUT}/page")

execute_process(
  COMMAND ${PLAYER} --out "${OUT}/play" "${OUT}/page/${page_name}"
  RESULT_VARIABLE played
  OUTPUT_VARIABLE play_output
  ERROR_VARIABLE play_errors)
if(NOT played EQUAL 0)
  message(FATAL_ERROR "PlayAndCheck: the play of ${page_name} exited ${played}\n${play_output}\n${play_errors}")
endif()

execute_process(
  COMMAND "${PLAYCHECK}" --out "${OUT}/play" --expect "${EXPECT}" --key "${KEY}" --test "${OUT}/page/${test_name}"
  RESULT_VARIABLE checked
  OUTPUT_VARIABLE check_output
  ERROR_VARIABLE check_errors)
if(NOT checked EQUAL 0)
  file(READ "${OUT}/play/report.txt" report)
  message(FATAL_ERROR "PlayAndCheck: playcheck exited ${checked}\n${check_errors}\nreport.txt:\n${report}")
endif()
message(STATUS "${check_output}")
