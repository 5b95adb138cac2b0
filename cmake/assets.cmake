# Turns the files listed in assets/resources.txt into kvd_assets, a table of (type, name, bytes)
# linked into the programs. Each line of the list reads: TYPE NAME FILE (FILE relative to assets/).
set(KVD_ASSET_LIST ${CMAKE_SOURCE_DIR}/assets/resources.txt)
set(KVD_ASSET_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
set(kvd_asset_files "")
if(EXISTS ${KVD_ASSET_LIST})
  file(STRINGS ${KVD_ASSET_LIST} kvd_asset_lines REGEX "^[^#]")
  foreach(line IN LISTS kvd_asset_lines)
    string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
    list(GET fields 2 file)
    list(APPEND kvd_asset_files ${CMAKE_SOURCE_DIR}/assets/${file})
  endforeach()
endif()
add_custom_command(
  OUTPUT ${KVD_ASSET_CPP}
  COMMAND ${CMAKE_COMMAND} -DLIST=${KVD_ASSET_LIST} -DDIR=${CMAKE_SOURCE_DIR}/assets -DOUT=${KVD_ASSET_CPP}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${KVD_ASSET_LIST} ${kvd_asset_files} ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  COMMENT "Embedding assets")
# The table's declaration (resources/embedded.h) is all of the resources layer it and the
# backends that read it see.
add_library(kvd_assets STATIC ${KVD_ASSET_CPP})
kvd_include_root(assets resources/embedded.h)
target_include_directories(kvd_assets PUBLIC ${kvd_include_root_dir})
