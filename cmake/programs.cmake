# The Linux programs: kvdintro (SDL2, plus headless capture) and kvdplay (player command line).
set(KVD_PROGRAM_LIBS kvd_app kvd_headless kvd_assets)
if(TARGET kvd_sdl)
  list(APPEND KVD_PROGRAM_LIBS kvd_sdl)
endif()
if(PNG_FOUND)
  list(APPEND KVD_PROGRAM_LIBS PNG::PNG)
endif()

# kvdplay keeps its subcommands in app/kvdplay/, outside the core. It links no SDL: play opens
# SDL with dlopen when it starts, so render and info start without SDL's libraries; only SDL's
# headers are used here.
# Its calls to the system sit in files named for the system (system.h): *_posix.cpp here,
# *_win32.cpp in kvdplay.exe (cmake/windows.cmake).
file(GLOB KVDPLAY_SOURCES CONFIGURE_DEPENDS app/kvdplay/*.cpp)
list(FILTER KVDPLAY_SOURCES EXCLUDE REGEX "_win32\\.cpp$")
if(KVDPLAY_SOURCES)
  add_executable(kvdplay ${KVDPLAY_SOURCES})
  target_link_libraries(kvdplay PRIVATE kvd_offline kvd_app kvd_headless kvd_assets ${CMAKE_DL_LIBS})
  # A render of a short module is mostly start-up, and the dynamic loader's relocations of
  # libstdc++ are about half of that (1.5 ms of 3.5 ms measured): the C++ runtime is linked in.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT KVD_SANITIZE)
    target_link_options(kvdplay PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  # FLAC, Ogg Vorbis, Opus and MP3 output go through libsndfile (Debian's libsndfile1-dev for
  # its header), opened with dlopen when one of them is asked for, as play opens SDL: linked, it
  # would load its encoders' libraries at every start. Without the header kvdplay writes WAV
  # only and says so.
  if(PkgConfig_FOUND)
    pkg_check_modules(SNDFILE sndfile)
  endif()
  if(SNDFILE_FOUND)
    target_include_directories(kvdplay PRIVATE ${SNDFILE_INCLUDE_DIRS})
    target_compile_definitions(kvdplay PRIVATE KVD_HAVE_SNDFILE=1)
  endif()
  if(TARGET kvd_sdl)
    target_compile_definitions(kvdplay PRIVATE KVD_HAVE_SDL=1)
    target_include_directories(kvdplay PRIVATE $<TARGET_PROPERTY:SDL2::SDL2,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
endif()

foreach(program kvdintro)
  if(EXISTS ${CMAKE_SOURCE_DIR}/app/${program}_main.cpp)
    # A program's own files beside its main (capture for kvdintro) live in app/<program>/.
    file(GLOB program_sources CONFIGURE_DEPENDS app/${program}/*.cpp)
    add_executable(${program} app/${program}_main.cpp ${program_sources})
    target_link_libraries(${program} PRIVATE kvd_offline ${KVD_PROGRAM_LIBS})
    if(TARGET kvd_sdl)
      target_compile_definitions(${program} PRIVATE KVD_HAVE_SDL=1)
    endif()
  endif()
endforeach()
