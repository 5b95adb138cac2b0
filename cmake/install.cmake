# `cmake --install` (and `make install PREFIX=...`, DESTDIR honoured): the two programs, their
# manual pages, the desktop entry with its icons in the hicolor sizes, and bash completion.
# Tests, benchmarks and fuzzers are never installed.
# Linux only: the Windows and web builds are not installed this way.
if(WIN32 OR EMSCRIPTEN)
  return()
endif()
include(GNUInstallDirs)

foreach(program kvdintro kvdplay)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages: the version filled in and compressed as Debian wants them (gzip -9n: no name or
# time in the header, so the bytes do not change from one build to the next). In the tree a page
# names its source as plain "kvdintro", so that `man -l docs/<page>` reads right as it is; the
# installed page names "kvdintro <version>", the version taken from project() like everything
# else. A page that is not in the tree yet is left out.
set(KVD_MAN_DIR ${CMAKE_BINARY_DIR}/generated/man)
foreach(page kvdintro.6 kvdplay.1)
  set(source ${CMAKE_SOURCE_DIR}/docs/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  if(NOT EXISTS ${source})
    message(STATUS "docs/${page} is missing: not installed")
    continue()
  endif()
  file(READ ${source} text)
  string(REGEX REPLACE "^(\\.TH [^\n]*)\"kvdintro\"" "\\1\"kvdintro ${PROJECT_VERSION}\"" text "${text}")
  if(NOT text MATCHES "^\\.TH [^\n]*\"kvdintro ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "docs/${page}: its .TH line does not name its source as \"kvdintro\"")
  endif()
  file(WRITE ${KVD_MAN_DIR}/${page} "${text}")
  execute_process(COMMAND gzip -9nc ${KVD_MAN_DIR}/${page}
                  OUTPUT_FILE ${KVD_MAN_DIR}/${page}.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of docs/${page} failed")
  endif()
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${KVD_MAN_DIR}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

if(TARGET kvdintro)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kvdintro.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # assets/hicolor/<N>x<N>/apps/kvdintro.png, made by tools/make_icons.py.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
          FILES_MATCHING PATTERN "*.png")
endif()

# Completion scripts are named after their command, as bash-completion loads them on demand:
# packaging/<program>.bash-completion or tools/completion/<program>, whichever is there.
foreach(program kvdintro kvdplay)
  foreach(script ${CMAKE_SOURCE_DIR}/packaging/${program}.bash-completion
                 ${CMAKE_SOURCE_DIR}/tools/completion/${program})
    if(TARGET ${program} AND EXISTS ${script})
      install(FILES ${script} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
              RENAME ${program})
      break()
    endif()
  endforeach()
endforeach()
