# The Windows program kvdintro.exe: the core, the Win32 backend (platform/win32) and a resource
# script compiled by windres from the same asset files that the Linux programs embed.
enable_language(RC)

# --- Resource list: assets/resources.txt turned into RC statements ---
# Each line of the list reads TYPE NAME FILE; "#105" names resource id 105. ICON and GROUP_ICON
# lines name the .ico file, which windres turns into icon group 101 and its member icons.
set(KVD_RC_DIR ${CMAKE_BINARY_DIR}/generated/win32)
file(MAKE_DIRECTORY ${KVD_RC_DIR})
set(kvd_rc_lines "")
set(kvd_rc_files "")
set(kvd_rc_have "")
set(kvd_rc_icon_done FALSE)
if(EXISTS ${KVD_ASSET_LIST})
  file(STRINGS ${KVD_ASSET_LIST} kvd_lines REGEX "^[^#]")
  foreach(line IN LISTS kvd_lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(LENGTH fields n)
    if(n LESS 3)
      continue()
    endif()
    list(GET fields 0 type)
    list(GET fields 1 name)
    list(GET fields 2 file)
    string(REGEX REPLACE "^#" "" name "${name}")
    set(path ${CMAKE_SOURCE_DIR}/assets/${file})
    if(type STREQUAL "BITMAP" OR type STREQUAL "RCDATA")
      string(APPEND kvd_rc_lines "${name} ${type} \"${path}\"\n")
      list(APPEND kvd_rc_have ${name})
      list(APPEND kvd_rc_files ${path})
    elseif((type STREQUAL "ICON" OR type STREQUAL "GROUP_ICON") AND file MATCHES "\\.ico$" AND NOT kvd_rc_icon_done)
      string(APPEND kvd_rc_lines "101 ICON \"${path}\"\n")
      list(APPEND kvd_rc_have 101)
      list(APPEND kvd_rc_files ${path})
      set(kvd_rc_icon_done TRUE)
    endif()
  endforeach()
endif()

# Every resource the program looks up must be in the list.
foreach(name IDB_KVD IDB_KVDOVER IDB_FONT IDB_FIGURES 105 101 IDM_MUSIC)
  if(NOT name IN_LIST kvd_rc_have)
    message(FATAL_ERROR "kvdintro.exe: resource ${name} is missing from ${KVD_ASSET_LIST}")
  endif()
endforeach()
file(CONFIGURE OUTPUT ${KVD_RC_DIR}/kvd_assets.rc
     CONTENT "// Generated from assets/resources.txt; do not edit.\n${kvd_rc_lines}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KVD_ASSET_LIST})

# --- The program ---
# The Win32 backend is a library like the others; WinMain (app/kvdintro_win32_main.cpp) installs it
# and runs the intro's spine. Its objects all go into the exe: win32_lean.cpp replaces two of the
# C++ library's functions, which only works when its object is linked whether or not anything
# has asked for it yet (from a static archive it would be skipped, and the library's own versions
# bring in the demangler and std::string).
kvd_add_layer(kvd_win32 ROOT win32 KIND OBJECT SOURCES platform/win32/*.cpp SHOWS platform/win32 LINKS kvd_video)
set(KVD_WIN32_RC ${CMAKE_SOURCE_DIR}/platform/win32/kvdintro.rc)
set_source_files_properties(${KVD_WIN32_RC} PROPERTIES OBJECT_DEPENDS "${kvd_rc_files};${KVD_RC_DIR}/kvd_assets.rc")
add_executable(kvdintro WIN32 ${CMAKE_SOURCE_DIR}/app/kvdintro_win32_main.cpp ${KVD_WIN32_RC})
target_include_directories(kvdintro PRIVATE ${KVD_RC_DIR})
target_link_libraries(kvdintro PRIVATE kvd_app kvd_win32 ddraw dxguid winmm gdi32 user32 kernel32)
# Small and self-contained: only system DLLs are imported, unused sections are dropped, and
# the symbols are stripped.
foreach(library IN LISTS KVD_LAYERS ITEMS kvd_win32 kvdintro)
  target_compile_options(${library} PRIVATE -ffunction-sections)
endforeach()
target_link_options(kvdintro PRIVATE -static -static-libgcc -static-libstdc++ -mwindows
                    -Wl,--gc-sections -s)
set_target_properties(kvdintro PROPERTIES OUTPUT_NAME kvdintro SUFFIX .exe)


# --- kvdplay.exe: the module player's command line, from kvdplay's own sources ---
# The files named for another system (system.h: *_posix.cpp, and SDL's device) stay out; a
# manifest makes the program's code page UTF-8, so that the C library's calls take the UTF-8
# names its arguments arrive in. Static and self-contained, like the intro: only system DLLs.
file(GLOB KVDPLAY_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/kvdplay/*.cpp)
list(FILTER KVDPLAY_WIN32_SOURCES EXCLUDE REGEX "_(posix|sdl)\\.cpp$")
set(KVDPLAY_WIN32_RC ${CMAKE_SOURCE_DIR}/app/kvdplay/kvdplay.rc)
set_source_files_properties(${KVDPLAY_WIN32_RC} PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/app/kvdplay/kvdplay.manifest)
add_executable(kvdplay ${KVDPLAY_WIN32_SOURCES} ${KVDPLAY_WIN32_RC})
target_link_libraries(kvdplay PRIVATE kvd_offline kvd_app kvd_headless kvd_assets winmm shell32 kernel32)
target_compile_options(kvdplay PRIVATE -ffunction-sections)
target_link_options(kvdplay PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--gc-sections -s)
set_target_properties(kvdplay PROPERTIES OUTPUT_NAME kvdplay SUFFIX .exe)
