# The Debian package (`make deb`, or `cpack -G DEB` in the build folder): what `cmake --install`
# installs (cmake/install.cmake), stripped, with its dependencies computed by dpkg-shlibdeps
# (dpkg-dev), plus the copyright file and changelog that Debian's policy asks for.
# Linux only: the Windows and web builds are not installed this way.
if(WIN32 OR EMSCRIPTEN)
  return()
endif()
set(KVD_MAINTAINER "kvdintro developers <kvdintro@example.org>")

# /usr/share/doc/kvdintro: the copyright file as is, the changelog with the version filled in and
# compressed as gzip -9n (no name or time inside, so rebuilds give the same bytes).
set(KVD_DOC_DIR ${CMAKE_BINARY_DIR}/generated/doc)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${KVD_DOC_DIR}/changelog @ONLY)
execute_process(COMMAND gzip -9nc ${KVD_DOC_DIR}/changelog OUTPUT_FILE ${KVD_DOC_DIR}/changelog.gz
                RESULT_VARIABLE kvd_status)
if(NOT kvd_status EQUAL 0)
  message(FATAL_ERROR "gzip of packaging/changelog failed")
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${KVD_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# CPack installs through the build's install step, which by default first builds every target,
# tests and benchmarks included; the package holds only what `make deb` has already built.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvdintro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kvdintro developers")
set(CPACK_PACKAGE_CONTACT ${KVD_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "invitation intro with its own tracker music player")
set(CPACK_PACKAGE_DESCRIPTION "\
kvdintro is an audiovisual invitation intro: a 640x480 scene drawn in software
in 16-bit colour (a chrome logo over a rising cloud of flames, tickers and
small walking figures) while its own XM tracker player plays its tune. It runs
fullscreen or in a window, and can render itself to PNG frames and WAV, or to a
video through ffmpeg, without a display.
.
kvdplay, the player on its own, plays XM (FastTracker 2) modules, renders them
to WAV and shows what they hold.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KVD_MAINTAINER})
# Not "games": that section wants its programs in /usr/games, and these go to bin/ like any
# other program (GNUInstallDirs). The package holds an intro and a sound player.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ffmpeg only for --capture to video files.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

# The package built into the build tree and checked with dpkg-deb and lintian (never installed);
# once, in the plain build: the sanitizer builds make the same package.
if(TARGET kvdintro AND TARGET kvdplay AND NOT KVD_SANITIZE AND NOT KVD_FUZZ)
  add_test(NAME package.deb
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/package_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(package.deb PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
