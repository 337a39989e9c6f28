# The player's -gfx-client option: a value other than threaded or direct prints the usage and ends with
# status 1; the threaded client and the direct one both run.
#   cmake -DPLAYER=<exe> -DDATA=<bin/Data> -DWORK=<dir> -P CheckGfxClientOption.cmake
foreach(name PLAYER DATA WORK)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "CheckGfxClientOption.cmake needs -D${name}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -persistent ${WORK} -frames 2 -gfx-client sideways
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 1)
    message(FATAL_ERROR "-gfx-client sideways ended with status '${status}', not 1:\n${out}")
endif()
foreach(text "-gfx-client needs threaded or direct, not 'sideways'" "Usage: vexel-player" "-gfx-client <mode>")
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "-gfx-client sideways did not print '${text}':\n${out}")
    endif()
endforeach()

execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -persistent ${WORK} -frames 3 -gfx-client threaded
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "-gfx-client threaded ended with status '${status}':\n${out}")
endif()
string(FIND "${out}" "GfxDevice: creating device client; threaded=1" at)
if(at EQUAL -1)
    message(FATAL_ERROR "-gfx-client threaded did not make the threaded client:\n${out}")
endif()

execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -persistent ${WORK} -frames 3 -gfx-client direct
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "-gfx-client direct ended with status '${status}':\n${out}")
endif()
