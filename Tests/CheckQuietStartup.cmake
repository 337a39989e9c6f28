# Runs the player headless on the game's data and fails on any start-up line that names a class or
# method of the engine library the bridge could not find, a hook table start-up did not install, or a
# behaviour whose script is missing (every script reference of the game's data resolves):
#   cmake -DPLAYER=<exe> -DDATA=<folder> [-DPERSISTENT=<folder>] [-DPENDING=<line>;<line>...] -P CheckQuietStartup.cmake
# PENDING lists the exact lines of classes whose work has not landed yet; each one is allowed once.
# PERSISTENT is where the game saves its progress on quit (the user's folder when not given).
set(persistent "")
if(DEFINED PERSISTENT)
    set(persistent -persistent ${PERSISTENT})
endif()
execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -frames 3 ${persistent} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 120)
set(all "${out}${err}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the player exited with ${status}:\n${all}")
endif()
string(REGEX MATCHALL "Unable to find (type|method) [^\n]*\\[VexelEngine\\.dll\\][^\n]*|Managed Class [^\n]* couldn't be found![^\n]*"
       lines "${all}")
set(unexpected "")
foreach(line IN LISTS lines)
    list(FIND PENDING "${line}" at)
    if(at EQUAL -1)
        string(APPEND unexpected "${line}\n")
    else()
        list(REMOVE_AT PENDING ${at})
    endif()
endforeach()
# Nor a hook table that start-up left uninstalled or that was read before start-up installed it.
string(REGEX MATCHALL "[^\n]*[Tt]he hook table [^\n]*" hook_lines "${all}")
foreach(line IN LISTS hook_lines)
    string(APPEND unexpected "${line}\n")
endforeach()
if(NOT unexpected STREQUAL "")
    message(FATAL_ERROR "start-up names engine classes or methods that do not exist, or hook tables it did not install:\n${unexpected}")
endif()
string(FIND "${all}" "The referenced script on this Behaviour is missing!" missing)
if(NOT missing EQUAL -1)
    message(FATAL_ERROR "start-up found a behaviour without its script:\n${all}")
endif()
