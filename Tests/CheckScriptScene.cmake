# Builds the fixture's scene into a data folder with the test data builder, runs the test player on it
# headless, and checks the run:
#   cmake -DPLAYER=<exe> -DDATABUILD=<exe> -DASSETS=<Assets> -DFIXTURE=<fixture folder> -DWORK=<dir>
#         -P CheckScriptScene.cmake
# The fixture holds scene.txt (objects appended to the game's main data), expected.txt (the scripts'
# lines, in order) and reports.txt (texts the engine must print, one a line).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/Assets/Data ${WORK}/App/Data/Managed)
file(READ ${ASSETS}/Data/mainData.txt main_data)
file(READ ${FIXTURE}/scene.txt scene)
set(engine_assembly "m_AssemblyNames[0] = \"VexelEngine.dll\"\n")
string(FIND "${main_data}" "${engine_assembly}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "the game's main data names no engine assembly")
endif()
string(REPLACE "${engine_assembly}"
       "${engine_assembly}m_AssemblyNames[1] = \"TestScripts.dll\"\nm_Scripts[0] = &40\nm_Scripts[1] = &41\nm_Scripts[2] = &42\n"
       main_data "${main_data}")
file(WRITE ${WORK}/Assets/Data/mainData.txt "${main_data}${scene}")
foreach(name sharedassets0.txt defaultresources.txt)
    file(COPY ${ASSETS}/Data/${name} DESTINATION ${WORK}/Assets/Data)
endforeach()

execute_process(COMMAND ${DATABUILD} ${WORK}/Assets ${WORK}/App/Data RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err TIMEOUT 120)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the test data builder failed (${status}):\n${out}${err}")
endif()

execute_process(COMMAND ${PLAYER} -batchmode -data ${WORK}/App/Data -frames 50 RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
set(all "${out}${err}")
file(WRITE ${WORK}/run.log "${all}")
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the test player exited with ${status}; its output is in ${WORK}/run.log")
endif()

# The scripts' lines, in order.
string(REGEX MATCHALL "script: [^\n]*" lines "${out}")
string(REPLACE ";" "\n" got "${lines}")
file(WRITE ${WORK}/script.log "${got}\n")
file(READ ${FIXTURE}/expected.txt expected)
if(NOT "${got}\n" STREQUAL "${expected}")
    execute_process(COMMAND diff -u ${FIXTURE}/expected.txt ${WORK}/script.log OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "the scripts' log differs from the fixture's:\n${difference}")
endif()

# The engine's reports, each at least once; "=<n> " in front asks for exactly n (0: never).
file(STRINGS ${FIXTURE}/reports.txt reports)
foreach(report IN LISTS reports)
    set(count -1)
    if(report MATCHES "^=([0-9]+) (.*)$")
        set(count ${CMAKE_MATCH_1})
        set(report "${CMAKE_MATCH_2}")
    endif()
    string(REPLACE "${report}" "" rest "${all}")
    string(LENGTH "${all}" all_length)
    string(LENGTH "${rest}" rest_length)
    string(LENGTH "${report}" report_length)
    math(EXPR found "(${all_length} - ${rest_length}) / ${report_length}")
    if((count EQUAL -1 AND found EQUAL 0) OR (NOT count EQUAL -1 AND NOT found EQUAL count))
        message(FATAL_ERROR "the run printed \"${report}\" ${found} times; its output is in ${WORK}/run.log")
    endif()
endforeach()
string(FIND "${all}" "Sanitizer" sanitizer)
if(NOT sanitizer EQUAL -1)
    message(FATAL_ERROR "the test player's run has a sanitizer report")
endif()
