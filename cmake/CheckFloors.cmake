# The floors' include rules, checked over the source tree: the graphics device includes no asset
# floor (meshes, renderers and lights, cameras, textures, shader and material assets, batching), and
# the shared graphics types include only Core and themselves. Run at configure time (the build
# stops on a breach) and as a test: cmake -DROOT=<source root> -P CheckFloors.cmake
if(NOT ROOT)
    message(FATAL_ERROR "CheckFloors.cmake needs -DROOT=<source root>")
endif()

# vexel_floor_breaches(<out-var> <folder> <regex of forbidden include paths>)
function(vexel_floor_breaches out folder forbidden)
    set(found "")
    file(GLOB_RECURSE files ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp
         ${ROOT}/${folder}/*.inc ${ROOT}/${folder}/*.mm)
    foreach(file IN LISTS files)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]Runtime/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" path "${line}")
            if(path MATCHES "${forbidden}")
                file(RELATIVE_PATH name ${ROOT} ${file})
                list(APPEND found "${name} includes ${path}")
            endif()
        endforeach()
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

vexel_floor_breaches(device Runtime/GfxDevice
                     "^Runtime/(Mesh|Lighting|Camera|Textures|Batching|Shaders/Assets)/")
vexel_floor_breaches(types Runtime/GfxTypes "^Runtime/[^/]+/" )
list(FILTER types EXCLUDE REGEX " includes Runtime/(Core|GfxTypes)/")
set(breaches ${device} ${types})
if(breaches)
    list(JOIN breaches "\n  " text)
    message(FATAL_ERROR "Include across the floors (see DESIGN.md, Layout):\n  ${text}")
endif()
