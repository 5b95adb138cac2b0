# The Windows program under Wine: kvdintro.exe (built by the windows preset in build/windows)
# driven from outside by tools/wine_e2e.py. The test builds the exe first if needed.
find_program(KVD_TEST_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(KVD_TEST_PYTHON)
  set(kvd_wine_kvdplay "")
  if(TARGET kvdplay)
    set(kvd_wine_kvdplay --kvdplay $<TARGET_FILE:kvdplay>)
  endif()
  add_test(NAME wine_kvdintro_exe
    COMMAND ${CMAKE_SOURCE_DIR}/tools/wine_e2e.sh
            --exe ${CMAKE_SOURCE_DIR}/build/windows/kvdintro.exe --source ${CMAKE_SOURCE_DIR}
            --out ${CMAKE_BINARY_DIR}/wine-e2e ${kvd_wine_kvdplay})
  set_tests_properties(wine_kvdintro_exe PROPERTIES LABELS "e2e;wine" TIMEOUT 900 SKIP_RETURN_CODE 77
                       RUN_SERIAL TRUE)
endif()

# kvdplay.exe under Wine against the Linux kvdplay: the same renders byte for byte, the same info
# and the same refusals (tests/kvdplay_wine_test.sh, which builds kvdplay.exe first). The test
# data holds no IT: one comes from the shared module corpus when it lies beside the repository,
# with an XM of the shared XM corpus.
if(TARGET kvdplay)
  set(kvd_wine_modules "")
  foreach(module module-corpus/pingus-data--gd-myla.it xm-corpus/bomberclone-data--slice_me_nice.xm)
    if(EXISTS ${CMAKE_SOURCE_DIR}/../shared/${module})
      list(APPEND kvd_wine_modules ${CMAKE_SOURCE_DIR}/../shared/${module})
    endif()
  endforeach()
  add_test(NAME wine_kvdplay_exe
    COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdplay_wine_test.sh $<TARGET_FILE:kvdplay> ${CMAKE_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/wine-kvdplay ${kvd_wine_modules})
  set_tests_properties(wine_kvdplay_exe PROPERTIES LABELS "e2e;wine" TIMEOUT 900 SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
