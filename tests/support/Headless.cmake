# The headless game as the tests and the benchmarks both run it: a real runtime on SDL's dummy
# drivers with a manual clock and a data folder of its own, one play on it, the whole game on it.
# One library a room, so that a room's tests link nothing above it; no test framework in them.
# Built with the preset's own flags, as the benchmarks' figures pass through them. Included by
# tests/support/ and, where the tests are not configured, by bench/.
set(quillaby_headless_dir ${CMAKE_CURRENT_LIST_DIR})
function(quillaby_headless_library name)
    list(TRANSFORM ARGN PREPEND ${quillaby_headless_dir}/)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name} PUBLIC QUILLABY_ASSET_DIR="${QUILLABY_ASSET_DIR}")
    target_link_libraries(${name} PRIVATE quillaby_warnings)
endfunction()

# The platform: a headless runtime.
quillaby_headless_library(quillaby_headless Headless.cpp)
target_link_libraries(quillaby_headless PUBLIC quillaby_platform quillaby_temp_dir)
add_dependencies(quillaby_headless quillaby_assets)

# The play: one game with recording sounds and host, one level's built play.
quillaby_headless_library(quillaby_headless_play PlayHarness.cpp LevelPlay.cpp)
target_link_libraries(quillaby_headless_play PUBLIC quillaby_play quillaby_headless)

# The app: the whole game from the launch picture, with its screen driver.
quillaby_headless_library(quillaby_headless_game HeadlessGame.cpp)
target_link_libraries(quillaby_headless_game PUBLIC quillaby_app quillaby_headless)
