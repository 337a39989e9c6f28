# Runs the player and checks both its exit status and its output:
#   cmake -DPLAYER=<exe> -DARGS=<arguments separated by |> -DEXPECT_STATUS=<n> -DEXPECT_TEXT=<text>
#         [-DEMPTY_DIR=<dir> [-DMAIN_DATA=<file>]] -P CheckPlayerRun.cmake
# EMPTY_DIR is made afresh (and empty) before the run; MAIN_DATA, when given, is copied into it.
if(DEFINED EMPTY_DIR)
    file(REMOVE_RECURSE ${EMPTY_DIR})
    file(MAKE_DIRECTORY ${EMPTY_DIR})
    if(DEFINED MAIN_DATA)
        file(COPY ${MAIN_DATA} DESTINATION ${EMPTY_DIR})
    endif()
endif()
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND ${PLAYER} ${arguments}
                RESULT_VARIABLE status
                OUTPUT_VARIABLE out
                ERROR_VARIABLE err
                TIMEOUT 60)
set(all "${out}${err}")
message("${all}")
if(NOT status STREQUAL "${EXPECT_STATUS}")
    message(FATAL_ERROR "vexel-player exited with '${status}', expected ${EXPECT_STATUS}")
endif()
string(FIND "${all}" "${EXPECT_TEXT}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "vexel-player did not print \"${EXPECT_TEXT}\"")
endif()
# A sanitizer build reports leaks and errors in the output; a clean run has none.
string(FIND "${all}" "Sanitizer" sanitizer)
if(NOT sanitizer EQUAL -1)
    message(FATAL_ERROR "vexel-player's run has a sanitizer report")
endif()
