# Runs a program and fails when its output reports a hook table that start-up left uninstalled or
# that was read before start-up installed it:
#   cmake -DCOMMAND=<exe>|<arg>|... -P CheckStartupHookTables.cmake
string(REPLACE "|" ";" command "${COMMAND}")
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
set(all "${out}${err}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${command} exited with ${status}:\n${all}")
endif()
string(REGEX MATCHALL "[^\n]*[Tt]he hook table [^\n]*" lines "${all}")
if(lines)
    string(REPLACE ";" "\n" lines "${lines}")
    message(FATAL_ERROR "start-up left hook tables uninstalled:\n${lines}")
endif()
