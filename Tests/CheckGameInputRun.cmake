# The game's scene kept, with the input logger (script id 100), through CheckScriptScene.cmake.
set(SCRIPTS 40 41 42 100)
set(KEEP_GAME_SCENE 1)
include(${CMAKE_CURRENT_LIST_DIR}/CheckScriptScene.cmake)
