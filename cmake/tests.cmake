# Unit tests: every tests/*_test.cpp goes into one GoogleTest binary that links the core and
# the headless backend only.
find_package(GTest REQUIRED)
include(GoogleTest)
# Shared helpers of several test files are named *_fixture.cpp.
file(GLOB KVD_TEST_SOURCES CONFIGURE_DEPENDS tests/*_test.cpp tests/*_fixture.cpp)
add_executable(kvd_tests ${KVD_TEST_SOURCES})
# Tests see the whole source tree (the source root comes first, so every header has one path).
target_include_directories(kvd_tests PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kvd_tests PRIVATE kvd_offline kvd_app kvd_headless kvd_assets GTest::gtest GTest::gtest_main)
target_compile_definitions(kvd_tests PRIVATE
  KVD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVD_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
# Suites named *Threads start threads: they also carry the label `threads`, which the tsan preset runs.
gtest_discover_tests(kvd_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Threads.*" PROPERTIES LABELS unit)
gtest_discover_tests(kvd_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "*Threads.*" PROPERTIES LABELS threads)
# Each test above runs in a process of its own; this one runs them all in one process, so that a
# test that leaves something behind for the next is caught. `make test` sets GTEST_SHUFFLE and a
# fresh GTEST_RANDOM_SEED, so the order is new each run (the seed is printed, and in the output).
add_test(NAME kvd_tests.all_in_one_process COMMAND kvd_tests)
set_tests_properties(kvd_tests.all_in_one_process PROPERTIES LABELS unit TIMEOUT 600)

# kvdplay's command line, run as a program.
if(TARGET kvdplay)
  add_test(NAME kvdplay.command_line
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_cli_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.command_line PROPERTIES LABELS unit)
  add_test(NAME kvdplay.render
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_render_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.render PROPERTIES LABELS unit)
  add_test(NAME kvdplay.formats
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_formats_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.formats PROPERTIES LABELS unit TIMEOUT 300)
  add_test(NAME kvdplay.terminal
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_terminal_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.terminal PROPERTIES LABELS unit TIMEOUT 300 RUN_SERIAL TRUE)
  add_test(NAME kvdplay.render_safety
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_safety_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.render_safety PROPERTIES LABELS unit TIMEOUT 300)
  # play plays in real time through SDL's disk and dummy drivers: about 15 s.
  add_test(NAME kvdplay.play
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_play_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data)
  set_tests_properties(kvdplay.play PROPERTIES LABELS unit TIMEOUT 300)
endif()

# Every program by every stop signal, early and late: status 128 + n and nothing left half made
# (tests/stop_signals_test.sh; its window rows need Xvfb and xdotool, its .mp4 rows ffmpeg).
if(TARGET kvdplay AND TARGET kvdintro)
  add_test(NAME stop_signals
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/stop_signals_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}/tests/data
            $<TARGET_FILE:kvdintro>)
  set_tests_properties(stop_signals PROPERTIES LABELS unit TIMEOUT 300 RUN_SERIAL TRUE)
endif()

# The scene, raster and video libraries keep no state of their own (tests/layer_state_test.sh).
# Checked on the plain build: a sanitizer's instrumented globals and its unoptimised tables of
# pointers sit in writable sections whatever the code declares.
if(NOT KVD_SANITIZE)
  add_test(NAME layers.no_writable_data
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/layer_state_test.sh ${CMAKE_NM}
            $<TARGET_FILE:kvd_scene> $<TARGET_FILE:kvd_raster> $<TARGET_FILE:kvd_video>)
  set_tests_properties(layers.no_writable_data PROPERTIES LABELS unit)
endif()

# No circle of files: each unit's includes lead away from it (tests/include_cycles_test.py).
find_program(KVD_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KVD_PYTHON3)
  add_test(NAME layers.no_include_circles COMMAND ${KVD_PYTHON3} -B ${CMAKE_SOURCE_DIR}/tests/include_cycles_test.py ${CMAKE_SOURCE_DIR})
  set_tests_properties(layers.no_include_circles PROPERTIES LABELS unit)
endif()

# The committed pictures are exactly what their generator builds (skipped without python3-pil).
add_test(NAME assets_rebuild COMMAND ${CMAKE_SOURCE_DIR}/tools/check_assets.sh)
set_tests_properties(assets_rebuild PROPERTIES LABELS assets SKIP_RETURN_CODE 77)

# The committed tune is exactly what its generator makes (Python's standard library only).
if(KVD_PYTHON3)
  add_test(NAME TuneGenerator.RebuildsTheCommittedModule
           COMMAND ${KVD_PYTHON3} -B ${CMAKE_SOURCE_DIR}/tools/tune/make_tune.py --check)
  set_tests_properties(TuneGenerator.RebuildsTheCommittedModule PROPERTIES LABELS unit)
endif()

# Tests that run threads (the audio fill thread) live in tests/threads/: a binary of their own,
# labelled `threads`, which the tsan preset runs under ThreadSanitizer.
file(GLOB KVD_THREAD_TEST_SOURCES CONFIGURE_DEPENDS tests/threads/*_test.cpp)
if(KVD_THREAD_TEST_SOURCES)
  add_executable(kvd_thread_tests ${KVD_THREAD_TEST_SOURCES})
  target_include_directories(kvd_thread_tests PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(kvd_thread_tests PRIVATE kvd_app kvd_headless kvd_assets GTest::gtest GTest::gtest_main)
  target_compile_definitions(kvd_thread_tests PRIVATE
    KVD_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KVD_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  # The SDL sound device is tested with the fill thread too, where SDL is there.
  if(TARGET kvd_sdl)
    target_link_libraries(kvd_thread_tests PRIVATE kvd_sdl)
    target_compile_definitions(kvd_thread_tests PRIVATE KVD_HAVE_SDL=1)
  endif()
  gtest_discover_tests(kvd_thread_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS threads)
endif()

# kvdplay play hands SDL (its disk driver) exactly what kvdplay render writes.
if(TARGET kvdplay AND TARGET kvd_sdl)
  foreach(rate 44100 22500)
    add_test(NAME e2e.kvdplay-play-${rate}
      COMMAND sh ${CMAKE_SOURCE_DIR}/tests/e2e/kvdplay_play_e2e.sh $<TARGET_FILE:kvdplay>
              ${CMAKE_SOURCE_DIR}/tests/data/njam-data--dali.xm ${rate})
    set_tests_properties(e2e.kvdplay-play-${rate} PROPERTIES LABELS e2e TIMEOUT 60 RUN_SERIAL TRUE)
  endforeach()
endif()
