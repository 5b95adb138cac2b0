# The layers of the portable core (included from CMakeLists.txt, after the compile options).
#
# One library per layer; each links only the layers below it. Includes are written from the
# source root ("scene/scene.h"), so each library gets an include root of its own under
# build/<preset>/layers/ that shows only its own folder (symbolic links into the source tree).
# A library's include path is its own root and those of the libraries it links, so an #include
# of a higher layer finds no file and fails to compile. Tests and benchmarks see the whole tree.
#
# kvd_add_layer(<target> ROOT <name> SOURCES <globs...> SHOWS <paths...> [LINKS <targets...>]
#               [KIND STATIC|OBJECT])   (OBJECT: every object goes into the program, used or not)
#
# kvd_include_root(<name> <paths...>) makes build/<preset>/layers/<name>/ showing only the given
# source paths and sets kvd_include_root_dir to it; kvd_add_layer and the few targets that may
# see one extra header (cmake/assets.cmake, cmake/web.cmake) use it.
function(kvd_include_root name)
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  set(kvd_include_root_dir ${root} PARENT_SCOPE)
endfunction()

function(kvd_add_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;KIND" "SOURCES;SHOWS;LINKS")
  if(NOT arg_KIND)
    set(arg_KIND STATIC)
  endif()
  kvd_include_root(${arg_ROOT} ${arg_SHOWS})
  set(root ${kvd_include_root_dir})
  file(GLOB sources CONFIGURE_DEPENDS ${arg_SOURCES})
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${target} ${arg_KIND} ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
endfunction()

# The OS interface (the Platform record, the dialog description and the sound device: headers
# and the wrappers over the installed record) and video at the bottom.
file(GLOB kvd_os_headers RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS platform/*.h)
kvd_add_layer(kvd_os ROOT os SOURCES platform/*.cpp SHOWS ${kvd_os_headers} LINKS Threads::Threads)
kvd_add_layer(kvd_video ROOT video SOURCES video/*.cpp SHOWS video LINKS kvd_os)
# Then resources, raster (which draws resources' images) and the player (the OS interface only).
kvd_add_layer(kvd_resources ROOT resources SOURCES resources/*.cpp SHOWS resources LINKS kvd_video)
kvd_add_layer(kvd_raster ROOT raster SOURCES raster/*.cpp SHOWS raster LINKS kvd_resources)
kvd_add_layer(kvd_player ROOT player SOURCES player/*.cpp player/formats/*.cpp SHOWS player LINKS kvd_os)
# The sequencer calls the effects and the channel's helpers once per channel and tick across
# files; link-time optimisation inlines them again as if they were one file (GCC's optimised
# builds; it changes no result, only the calls).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT kvd_ipo LANGUAGES CXX)
  if(kvd_ipo)
    set_target_properties(kvd_player PROPERTIES INTERPROCEDURAL_OPTIMIZATION_RELWITHDEBINFO ON
                                                INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
endif()
# Then the scene, and at the top the app: the start-up spine, the dialog's logic and the mains.
kvd_add_layer(kvd_scene ROOT scene SOURCES scene/*.cpp SHOWS scene LINKS kvd_raster kvd_player)
kvd_add_layer(kvd_app ROOT app SOURCES app/*.cpp SHOWS app LINKS kvd_scene)
set(KVD_LAYERS kvd_os kvd_video kvd_resources kvd_raster kvd_player kvd_scene kvd_app)
