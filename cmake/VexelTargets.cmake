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
