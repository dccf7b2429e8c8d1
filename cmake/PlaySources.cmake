# The play's sources, named once for every build that compiles them: the game's scene and play
# layers (src/CMakeLists.txt, also for the web), the play alone for other processors
# (tests/playalone/standalone) and the play on Debian's Box2D (bench/crossplay). Included, not
# guarded: each including folder gets the lists in its own scope.
#
# Gives:
#   quillaby_scene_sources  the game framework's sources, without the play's math: scene/PlayMath.cpp
#                           is built into Box2D's library, whose rotations need it (cmake/Box2D.cmake),
#                           or is replaced by the C library's where Debian's Box2D is used
#   quillaby_play_sources   the puzzle's sources; the play version's source is generated beside them
#                           (quillaby_play_version in cmake/PlayVersion.cmake)

get_filename_component(quillaby_play_sources_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
file(GLOB_RECURSE quillaby_scene_sources CONFIGURE_DEPENDS ${quillaby_play_sources_root}/src/scene/*.cpp)
list(FILTER quillaby_scene_sources EXCLUDE REGEX "/scene/PlayMath\\.cpp$")
list(SORT quillaby_scene_sources)
file(GLOB_RECURSE quillaby_play_sources CONFIGURE_DEPENDS ${quillaby_play_sources_root}/src/play/*.cpp)
list(SORT quillaby_play_sources)
