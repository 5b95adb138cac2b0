# The intro in a web page, and its browser test.
#
# Built with emscripten (the `web` preset): the core, the table resources and POSIX temporary
# files (over emscripten's in-memory file system), the web backend (platform/web) and the web
# spine (app/kvdintro_web_main.cpp) become one WebAssembly module. No threads: the page needs no
# special headers. platform/web/make_page.cmake then folds the module, its JavaScript, the
# audio worklet and the worker into build/web/site/index.html, one page that works from any
# static server and from file://; build/web/site/ holds exactly what is served: the page, its web
# app manifest, its service worker (offline use) and its icons.
#
# The same module runs twice in the page: on the page's own thread (the intro and the player
# view, sound through the worklet) and in a Web Worker, where kvdplay's own render command
# (app/kvdplay, its main renamed) writes the downloads, so that they are the bytes `kvdplay
# render` writes.
#
# In the native build this file adds the browser test (label `web`): it serves build/web/site/
# from a local server and drives Debian's Chromium through python3-selenium.

if(EMSCRIPTEN)
  # Debian's emscripten runs its JavaScript tools with `node`; a node that is not Debian's own
  # finds their modules only through NODE_PATH.
  set(kvd_web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER ${kvd_web_env})
  # The web backend: like every backend it sees the OS interface and video, no layer above.
  kvd_add_layer(kvd_web ROOT web SOURCES platform/web/*.cpp SHOWS platform/web LINKS kvd_video kvd_backend_common kvd_assets)
  # kvdplay's subcommands and the offline pieces under them, as the native kvdplay has them; its
  # main() becomes KvdplayMain, which the worker calls with a command line.
  kvd_add_layer(kvd_offline ROOT offline SOURCES app/offline/*.cpp SHOWS app/offline LINKS kvd_player kvd_headless)
  file(GLOB KVDPLAY_SOURCES CONFIGURE_DEPENDS app/kvdplay/*.cpp)
  list(FILTER KVDPLAY_SOURCES EXCLUDE REGEX "_win32\\.cpp$")   # the POSIX files serve the page
  add_library(kvdplay_web STATIC ${KVDPLAY_SOURCES})
  target_compile_definitions(kvdplay_web PRIVATE main=KvdplayMain)
  target_link_libraries(kvdplay_web PRIVATE kvd_offline kvd_app kvd_headless kvd_version)
  foreach(target IN LISTS KVD_LAYERS ITEMS kvd_backend_common kvd_headless kvd_assets kvd_web kvd_offline kvdplay_web)
    # WebAssembly SIMD. The mixer's SSE2 intrinsics go through emscripten's SSE headers, which
    # map them onto wasm SIMD; the scene's vector types compile to it directly.
    target_compile_options(${target} PRIVATE -msimd128 -msse2)
    # The driver renders on the main thread (PlayerPump) instead of a fill thread.
    target_compile_definitions(${target} PRIVATE KVD_NO_THREADS=1)
  endforeach()

  # The program: the web spine (app/kvdintro_web/) over the app layer and the web backend.
  file(GLOB KVD_WEB_SOURCES CONFIGURE_DEPENDS app/kvdintro_web/*.cpp)
  add_executable(kvdintro_web app/kvdintro_web_main.cpp ${KVD_WEB_SOURCES})
  target_compile_options(kvdintro_web PRIVATE -msimd128 -msse2)
  # The page's benchmark mixes as the native one does: it sees that one set-up header of bench/.
  kvd_include_root(web_bench bench/mixer_setup.h)
  target_include_directories(kvdintro_web PRIVATE ${kvd_include_root_dir})
  target_compile_definitions(kvdintro_web PRIVATE KVD_NO_THREADS=1)
  target_link_libraries(kvdintro_web PRIVATE kvdplay_web kvd_offline kvd_app kvd_web kvd_headless kvd_assets)
  # The worker's copy starts with noInitialRun and reaches the files through FS.
  target_link_options(kvdintro_web PRIVATE
    -sENVIRONMENT=web,worker -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=33554432
    -sSINGLE_FILE=1 -sEXIT_RUNTIME=0 -sINCOMING_MODULE_JS_API=[arguments,print,printErr,onAbort,noInitialRun,onRuntimeInitialized]
    -sEXPORTED_RUNTIME_METHODS=[HEAPU8,HEAP16,HEAPU16,FS,UTF8ToString,allocateUTF8] -sEXPORTED_FUNCTIONS=[_main,_malloc,_free]
    --js-library ${CMAKE_SOURCE_DIR}/platform/web/web_library.js)
  set_property(TARGET kvdintro_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/platform/web/web_library.js)

  # The site: index.html with the module (its wasm inside as base64), the worklet, the worker
  # and the page's own script all inline; beside it the manifest, the service worker and icons.
  set(kvd_site ${CMAKE_BINARY_DIR}/site)
  set(kvd_page ${kvd_site}/index.html)
  set(kvd_page_parts page.html page.js worklet.js worker.js player_view.js sw.js manifest.webmanifest)
  list(TRANSFORM kvd_page_parts PREPEND ${CMAKE_SOURCE_DIR}/platform/web/)
  add_custom_command(
    OUTPUT ${kvd_page}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:kvdintro_web> -DDIR=${CMAKE_SOURCE_DIR}/platform/web
            -DICONS=${CMAKE_SOURCE_DIR}/assets/hicolor -DSITE=${kvd_site} -DVERSION=${PROJECT_VERSION}
            -P ${CMAKE_SOURCE_DIR}/platform/web/make_page.cmake
    DEPENDS kvdintro_web ${CMAKE_SOURCE_DIR}/platform/web/make_page.cmake ${kvd_page_parts}
    COMMENT "Web site: ${kvd_site}")
  add_custom_target(web_page ALL DEPENDS ${kvd_page})
else()
  # The browser test needs the page (`make web` builds it) and the native programs to compare with.
  find_program(KVD_PYTHON3_WEB python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(KVD_PYTHON3_WEB AND TARGET kvdintro AND TARGET kvdplay)
    add_test(NAME web.browser
      COMMAND ${KVD_PYTHON3_WEB} -B ${CMAKE_SOURCE_DIR}/tests/web/web_test.py
              --page ${CMAKE_SOURCE_DIR}/build/web/site/index.html --kvdintro $<TARGET_FILE:kvdintro>
              --kvdplay $<TARGET_FILE:kvdplay> --source ${CMAKE_SOURCE_DIR}
              --out ${CMAKE_BINARY_DIR}/web-test)
    # 77: the page or the browser is missing (`make web`, tools/bootstrap.sh web).
    set_tests_properties(web.browser PROPERTIES LABELS "web;e2e" TIMEOUT 900 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
  endif()
endif()
