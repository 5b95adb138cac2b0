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
