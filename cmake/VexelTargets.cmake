# Shared compile settings and helpers for the project's own targets.

# Same float results on every machine: no contraction into fused multiply-add.
set(VEXEL_COMPILE_OPTIONS -Wall -Wextra -Werror -ffp-contract=off)

function(vexel_apply_options target)
    target_compile_options(${target} PRIVATE ${VEXEL_COMPILE_OPTIONS})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    if(VEXEL_REPLACE_NEW_DELETE)
        target_compile_definitions(${target} PUBLIC VEXEL_REPLACE_NEW_DELETE=1)
    endif()
endfunction()

# vexel_library(<name> <folder> [DEPENDS libs...] [EXCLUDE subfolders...] [ALONE files...])
# One static library per subsystem folder; sources are every .cpp below the folder except Tests/
# and the listed subfolders (which build libraries of their own). ALONE files (relative to the
# folder) compile on their own, outside the batches: a file with compile options of its own, or one
# that another library also builds.
function(vexel_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE;ALONE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
    list(FILTER sources EXCLUDE REGEX "/Tests/")
    foreach(sub ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${folder}/${sub}/")
    endforeach()
    set(alone "")
    foreach(file ${ARG_ALONE})
        list(APPEND alone ${folder}/${file})
    endforeach()
    vexel_library_sources(sources ${name} ${sources} ALONE ${alone})
    add_library(${name} STATIC ${sources})
    vexel_apply_options(${name})
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
    # The subsystem libraries reference each other in cycles (device and meshes, textures and
    # shader assets, renderers and materials): repeat each cycle often enough for one link pass.
    set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# Sources compiled in batches (unity builds): a file spends most of its compile time on the
# standard library's, GoogleTest's and the engine's headers, which a batch parses once. Each batch is
# a generated file that includes its files by their path below the source tree, so every checkout
# generates the same text and the compiler cache serves a second clone. The files of a batch share
# one translation unit: their file-local names (anonymous namespaces, static functions,
# using-directives) must differ. Off, every file compiles on its own (to find such a clash quickly,
# or to rebuild one file at a time while working on it).
option(VEXEL_LIBRARY_BATCHES "Compile the libraries' sources in batches" ON)
option(VEXEL_TEST_BATCHES "Compile the test files in batches" ON)
set(VEXEL_BATCH_SIZE 8 CACHE STRING "Source files per batch")

# vexel_batches(<out-var> <target> <sources...>)
# The generated batch files for the sources (sorted, so a file keeps its batch until files are added
# before it); written only when their text changes, so an unchanged batch is not rebuilt. C files
# and files outside the source tree are handed back as they are.
function(vexel_batches out target)
    set(sources ${ARGN})
    list(SORT sources)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}Batches)
    set(batches "")
    set(single "")
    set(text "")
    set(count 0)
    set(index 0)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
        if(NOT source MATCHES "\\.cpp$" OR path MATCHES "^\\.\\.")
            list(APPEND single ${source})
            continue()
        endif()
        string(APPEND text "#include \"${path}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL VEXEL_BATCH_SIZE)
            file(CONFIGURE OUTPUT ${dir}/Batch${index}.cpp CONTENT "${text}")
            list(APPEND batches ${dir}/Batch${index}.cpp)
            set(text "")
            set(count 0)
            math(EXPR index "${index} + 1")
        endif()
    endforeach()
    if(count GREATER 0)
        file(CONFIGURE OUTPUT ${dir}/Batch${index}.cpp CONTENT "${text}")
        list(APPEND batches ${dir}/Batch${index}.cpp)
    endif()
    # An included file counts as a header to the compiler, which then warns about types in
    # anonymous namespaces used by other types; in a source file they are meant to be file-local.
    if(batches AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    set(${out} ${batches} ${single} PARENT_SCOPE)
endfunction()

# vexel_library_sources(<out-var> <target> <sources...> [ALONE files...]): the sources to compile for
# a library; the ALONE files stay out of the batches.
function(vexel_library_sources out target)
    cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
    set(sources ${ARG_UNPARSED_ARGUMENTS})
    if(VEXEL_LIBRARY_BATCHES AND VEXEL_BATCH_SIZE GREATER 1)
        if(ARG_ALONE)
            list(REMOVE_ITEM sources ${ARG_ALONE})
        endif()
        vexel_batches(sources ${target} ${sources})
        list(APPEND sources ${ARG_ALONE})
    endif()
    set(${out} ${sources} PARENT_SCOPE)
endfunction()

# vexel_record_test_group(<target> <sources...>): lists the sources of a target's test files for the
# check that no two of them can meet in a batch (Tools/TestSourceCheck), whatever the batches hold.
function(vexel_record_test_group target)
    set(sources ${ARGN})
    list(SORT sources)
    list(JOIN sources "\n" text)
    set(file ${PROJECT_BINARY_DIR}/TestSourceGroups/${target}.txt)
    file(CONFIGURE OUTPUT ${file} CONTENT "${text}\n" @ONLY)
    set_property(GLOBAL APPEND PROPERTY VEXEL_TEST_SOURCE_GROUP_FILES ${file})
endfunction()

# vexel_test_sources(<out-var> <target> <sources...> [ALONE files...]): the sources to compile for a
# test binary. ALONE files (full paths) compile on their own, outside the batches and the check: a
# file that configures a system header with a macro before it includes it.
function(vexel_test_sources out target)
    cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
    set(sources ${ARG_UNPARSED_ARGUMENTS})
    if(ARG_ALONE)
        list(REMOVE_ITEM sources ${ARG_ALONE})
    endif()
    vexel_record_test_group(${target} ${sources})
    if(VEXEL_TEST_BATCHES AND VEXEL_BATCH_SIZE GREATER 1)
        vexel_batches(sources ${target} ${sources})
    endif()
    set(${out} ${sources} ${ARG_ALONE} PARENT_SCOPE)
endfunction()

# vexel_test(<name> <label> <folder> [COST n] [PLAYER_RUNS] [DEPENDS libs...] [ALONE files...])
# One GoogleTest executable per subsystem folder, from <folder>/Tests/*.cpp, registered with CTest.
# COST: CTest starts tests of a higher cost first (until it has measured them), so that a binary of
# long tests (whole player runs) does not leave them to the end of a parallel run, with one CPU
# busy and the others idle. ALONE: files (relative to <folder>/Tests) compiled on their own.
# Every binary also runs once whole in a shuffled order (<name>.Shuffled, a new seed each run, printed
# at its start): a test that passes only before or after another fails there. Suites named *Run run
# whole players as processes, each test started on its own already, so the shuffled run leaves them
# out (they are most of its time on two CPUs). PLAYER_RUNS: the whole binary is such runs; no
# shuffled run.
function(vexel_test name label folder)
    cmake_parse_arguments(ARG "PLAYER_RUNS" "COST" "DEPENDS;ALONE" ${ARGN})
    if(NOT ARG_COST)
        set(ARG_COST 0)
    endif()
    if(NOT VEXEL_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/Tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(alone "")
    foreach(file ${ARG_ALONE})
        list(APPEND alone ${folder}/Tests/${file})
    endforeach()
    vexel_test_sources(sources ${name} ${sources} ALONE ${alone})
    add_executable(${name} ${sources})
    vexel_apply_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} VexelTestSupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} COST ${ARG_COST} DISCOVERY_TIMEOUT 120)
    if(NOT ARG_PLAYER_RUNS)
        # Started early: one process runs the whole binary.
        add_test(NAME ${name}.Shuffled COMMAND ${name} --gtest_shuffle --gtest_random_seed=0
                 --gtest_filter=-*Run.*)
        set_tests_properties(${name}.Shuffled PROPERTIES LABELS "${label};Shuffled" COST 40)
    endif()
endfunction()

# vexel_managed_code(<target>)
# Code written as managed code: int32/int64 arithmetic wraps as the managed language defines.
function(vexel_managed_code target)
    target_compile_options(${target} PRIVATE -fwrapv)
endfunction()
