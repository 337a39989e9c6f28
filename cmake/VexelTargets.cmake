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

# vexel_library(<name> <folder> [DEPENDS libs...] [EXCLUDE subfolders...])
# One static library per subsystem folder; sources are every .cpp below the folder except Tests/
# and the listed subfolders (which build libraries of their own).
function(vexel_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS;EXCLUDE" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
    list(FILTER sources EXCLUDE REGEX "/Tests/")
    foreach(sub ${ARG_EXCLUDE})
        list(FILTER sources EXCLUDE REGEX "^${folder}/${sub}/")
    endforeach()
    add_library(${name} STATIC ${sources})
    vexel_apply_options(${name})
    if(ARG_DEPENDS)
        target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
    endif()
    # The subsystem libraries reference each other in cycles (device and meshes, textures and
    # shader assets, renderers and materials): repeat each cycle often enough for one link pass.
    set_property(TARGET ${name} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
endfunction()

# Test files compiled in batches (unity builds): a test file spends most of its compile time on
# GoogleTest's and the engine's headers, which a batch parses once. Each batch is a generated file that
# includes its test files by their path below the source tree, so every checkout generates the same
# text and the compiler cache serves a second clone. The files of a batch share one translation unit:
# their file-local names (anonymous namespaces, static functions, using-directives) must differ. Off,
# every file compiles on its own (to find such a clash quickly). Only the test binaries listed below
# are batched: those whose files have been checked for such clashes.
option(VEXEL_TEST_BATCHES "Compile the test files of the largest test binaries in batches" ON)
set(VEXEL_TEST_BATCH_SIZE 8 CACHE STRING "Test files per batch")
set(VEXEL_BATCHED_TESTS
    VexelCoreTests VexelGfxDeviceGLESTests VexelMeshTests VexelCameraTests VexelTexturesTests
    VexelShadersTests VexelShaderAssetsTests VexelGfxDeviceTests VexelZeptocTests VexelTextTests
    VexelLightingTests VexelAudioKitTests VexelIMGUITests VexelPhysicsTests VexelPhysicsKitTests
    VexelGameServiceTests VexelObjectsTests VexelSerializeTests VexelScriptingTests VexelPlayerTests
    VexelDataBuildTests VexelAudioTests)

# vexel_test_batches(<out-var> <target> <sources...>)
# The generated batch files for the sources (sorted, so a file keeps its batch until files are added
# before it); written only when their text changes, so an unchanged batch is not rebuilt.
function(vexel_test_batches out target)
    set(sources ${ARGN})
    list(SORT sources)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}Batches)
    set(batches "")
    set(text "")
    set(count 0)
    set(index 0)
    foreach(source IN LISTS sources)
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${source})
        string(APPEND text "#include \"${path}\"\n")
        math(EXPR count "${count} + 1")
        if(count EQUAL VEXEL_TEST_BATCH_SIZE)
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
    # An included file counts as a header to the compiler, which then warns about fixtures in
    # anonymous namespaces; in a test file they are meant to be file-local.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
    endif()
    set(${out} ${batches} PARENT_SCOPE)
endfunction()

# vexel_test_sources(<out-var> <target> <sources...>): the sources to compile for a test binary.
function(vexel_test_sources out target)
    if(VEXEL_TEST_BATCHES AND VEXEL_TEST_BATCH_SIZE GREATER 1 AND target IN_LIST VEXEL_BATCHED_TESTS)
        vexel_test_batches(batches ${target} ${ARGN})
        set(${out} ${batches} PARENT_SCOPE)
    else()
        set(${out} ${ARGN} PARENT_SCOPE)
    endif()
endfunction()

# vexel_test(<name> <label> <folder> [DEPENDS libs...])
# One GoogleTest executable per subsystem folder, from <folder>/Tests/*.cpp, registered with CTest.
function(vexel_test name label folder)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    if(NOT VEXEL_BUILD_TESTS)
        return()
    endif()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/Tests/*.cpp)
    if(NOT sources)
        return()
    endif()
    vexel_test_sources(sources ${name} ${sources})
    add_executable(${name} ${sources})
    vexel_apply_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} VexelTestSupport GTest::gtest GTest::gmock)
    gtest_discover_tests(${name} PROPERTIES LABELS ${label} DISCOVERY_TIMEOUT 120)
endfunction()

# vexel_managed_code(<target>)
# Code written as managed code: int32/int64 arithmetic wraps as the managed language defines.
function(vexel_managed_code target)
    target_compile_options(${target} PRIVATE -fwrapv)
endfunction()
