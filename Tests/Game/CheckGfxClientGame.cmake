# The whole game through the player with each graphics device choice: no option (the device itself),
# -gfx-client direct (the device client forwarding to it) and -gfx-client threaded (the client writing
# to the render thread). Every run must end with status 0; the clients' captures, save file and mix must
# be byte for byte those of the device itself, and the threaded run must not hand the device to the main
# thread for an operation of its own between its first and its last present.
#   cmake -DPLAYER=<exe> -DDATA=<bin/Data> -DINPUT=<FullGame.input> -DWORK=<dir> -DFRAMES=<n>
#         -DWINDOW=<WxH> -DEVERY=<n> -P CheckGfxClientGame.cmake
foreach(name PLAYER DATA INPUT WORK FRAMES WINDOW EVERY)
    if(NOT DEFINED ${name} OR "${${name}}" STREQUAL "")
        message(FATAL_ERROR "CheckGfxClientGame.cmake needs -D${name}")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
foreach(run device direct threaded)
    set(persistent ${WORK}/${run}/persistent)
    file(MAKE_DIRECTORY ${persistent})
    set(extra "")
    if(NOT run STREQUAL "device")
        set(extra -gfx-client ${run})
    endif()
    execute_process(COMMAND ${PLAYER} -batchmode -data ${DATA} -persistent ${persistent} -input ${INPUT}
                            -frames ${FRAMES} -window ${WINDOW} -capture ${WORK}/${run}/captures
                            -capture-every ${EVERY} -audio-out ${WORK}/${run}/mix.wav ${extra}
                    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
    file(WRITE ${WORK}/${run}/log.txt "${log}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the ${run} run ended with status '${status}' (log: ${WORK}/${run}/log.txt)")
    endif()
    if(NOT EXISTS ${persistent}/progress.sav)
        message(FATAL_ERROR "the ${run} run wrote no save file")
    endif()
endforeach()

foreach(run direct threaded)
    file(READ ${WORK}/${run}/log.txt log)
    if(run STREQUAL "direct")
        set(expected "GfxDevice: creating device client; threaded=0")
    else()
        set(expected "GfxDevice: creating device client; threaded=1")
    endif()
    string(FIND "${log}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the ${run} run did not draw through the device client (log: ${WORK}/${run}/log.txt)")
    endif()
    if(run STREQUAL "threaded")
        # Every operation of play goes through the command stream: between its first and its last present
        # the client hands the device to the main thread for none of its own operations. (The platform
        # layer borrows it to read a captured frame back, once per capture.)
        string(REGEX MATCH "device hand-overs to the main thread: ([0-9]+) before the first present, ([0-9]+) between ([0-9]+) presents, ([0-9]+) after the last; for the client's own operations: ([0-9]+), ([0-9]+), ([0-9]+)"
               handovers "${log}")
        if(NOT handovers)
            message(FATAL_ERROR "the threaded run did not report its device hand-overs (log: ${WORK}/${run}/log.txt)")
        endif()
        if(NOT CMAKE_MATCH_6 EQUAL 0 OR CMAKE_MATCH_3 LESS 100)
            message(FATAL_ERROR "the threaded run handed the device to the main thread during play: ${handovers}")
        endif()
        message("threaded run: ${handovers}")
    endif()
    foreach(fault "Gfx command not handled" "OpenGLES error" "OpenGL ES error" "refused: the main thread owns"
                  "not the graphics thread")
        string(FIND "${log}" "${fault}" at)
        if(NOT at EQUAL -1)
            message(FATAL_ERROR "the ${run} run logged '${fault}' (log: ${WORK}/${run}/log.txt)")
        endif()
    endforeach()
endforeach()

file(GLOB device_captures RELATIVE ${WORK}/device/captures ${WORK}/device/captures/*.png)
list(SORT device_captures)
if(NOT device_captures)
    message(FATAL_ERROR "the runs captured no frame")
endif()
set(files)
foreach(name IN LISTS device_captures)
    list(APPEND files captures/${name})
endforeach()
list(APPEND files persistent/progress.sav mix.wav)
foreach(run direct threaded)
    file(GLOB captures RELATIVE ${WORK}/${run}/captures ${WORK}/${run}/captures/*.png)
    list(SORT captures)
    if(NOT device_captures STREQUAL captures)
        message(FATAL_ERROR "the ${run} run captured other frames:\n${device_captures}\n${captures}")
    endif()
    foreach(name IN LISTS files)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/device/${name} ${WORK}/${run}/${name}
                        RESULT_VARIABLE differ)
        if(NOT differ EQUAL 0)
            message(FATAL_ERROR "the ${run} client's run differs from the device's in ${name}")
        endif()
    endforeach()
endforeach()
list(LENGTH files count)
message("the direct and threaded clients' runs match the device's in ${count} files each")
