# The whole game through the player, twice on fresh save folders: FullGame.input plays from the main
# menu to game over. Each run must end with status 0 and no managed exception; the second run's
# captures, save file, game-service file and mix must be byte for byte those of the first, and the mix
# holds exactly the run's frames of sound; the checker then reads the first run's pictures, save file,
# game-service file and mix.
#   cmake -DPLAYER=<exe> -DDATA=<bin/Data> -DINPUT=<FullGame.input> -DWORK=<dir> -DFRAMES=<n>
#         -DWINDOW=<WxH> -DEVERY=<n> -DCHECKER=<exe> "-DCHECKER_ARGS=<a|b|...>" -P CheckFullGame.cmake
foreach(name PLAYER DATA INPUT WORK FRAMES WINDOW EVERY CHECKER CHECKER_ARGS)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "CheckFullGame.cmake needs -D${name}")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
foreach(run first second)
    set(persistent ${WORK}/${run}/persistent)
    set(captures ${WORK}/${run}/captures)
    file(MAKE_DIRECTORY ${persistent})
    execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -persistent ${persistent} -input ${INPUT}
                            -frames ${FRAMES} -window ${WINDOW} -capture ${captures} -capture-every ${EVERY}
                            -audio-out ${WORK}/${run}/mix.wav
                    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
    file(WRITE ${WORK}/${run}/log.txt "${log}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the ${run} run ended with status '${status}' (log: ${WORK}/${run}/log.txt)")
    endif()
    string(FIND "${log}" "Exception" at)
    if(NOT at EQUAL -1)
        string(SUBSTRING "${log}" ${at} 400 context)
        message(FATAL_ERROR "the ${run} run logged a managed exception:\n${context}")
    endif()
    if(NOT EXISTS ${persistent}/progress.sav)
        message(FATAL_ERROR "the ${run} run wrote no save file")
    endif()
endforeach()

# The run is deterministic: the same pictures, frame for frame, and the same save file.
file(GLOB first_captures RELATIVE ${WORK}/first/captures ${WORK}/first/captures/*.png)
file(GLOB second_captures RELATIVE ${WORK}/second/captures ${WORK}/second/captures/*.png)
list(SORT first_captures)
list(SORT second_captures)
if(NOT first_captures STREQUAL second_captures)
    message(FATAL_ERROR "the runs captured different frames:\n${first_captures}\n${second_captures}")
endif()
if(NOT first_captures)
    message(FATAL_ERROR "the runs captured no frame")
endif()
foreach(name IN LISTS first_captures ITEMS persistent/progress.sav persistent/GameService.txt mix.wav)
    set(a ${WORK}/first/captures/${name})
    set(b ${WORK}/second/captures/${name})
    if(name MATCHES "^persistent/" OR name STREQUAL "mix.wav")
        set(a ${WORK}/first/${name})
        set(b ${WORK}/second/${name})
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${a} ${b} RESULT_VARIABLE differ)
    if(NOT differ EQUAL 0)
        message(FATAL_ERROR "the second run differs from the first in ${name}")
    endif()
endforeach()

string(REPLACE "|" ";" checker_args "${CHECKER_ARGS}")
execute_process(COMMAND ${CHECKER} ${WORK}/first/captures ${WORK}/first/persistent/progress.sav ${checker_args}
                        ${WORK}/first/persistent/GameService.txt ${WORK}/first/mix.wav ${FRAMES}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the checker found faults in the first run")
endif()
