# End-to-end tests: kvdintro on a virtual X display (Xvfb), driven with xdotool and watched
# through screenshots (ImageMagick), and its captures. `make test` installs these tools
# (tools/bootstrap.sh e2e media).
if(TARGET kvdintro AND TARGET kvd_sdl)
  set(kvd_e2e_cases window-escape window-closed window-scale fullscreen-bare dialog-enter dialog-exit disk-audio
      signals sound-box-signal window-tmpdir display-lost no-display capture capture-outputs capture-tmpdir capture-signal capture-memory)
  foreach(case IN LISTS kvd_e2e_cases)
    set(kvd_e2e_command /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tests/e2e/kvdintro_e2e.py ${case}
        --kvdintro $<TARGET_FILE:kvdintro> --source ${CMAKE_SOURCE_DIR})
    if(TARGET kvdplay)
      list(APPEND kvd_e2e_command --kvdplay $<TARGET_FILE:kvdplay>)
    endif()
    add_test(NAME e2e.${case} COMMAND ${kvd_e2e_command})
    # Each case starts its own display; they run one at a time so timings stay honest.
    set_tests_properties(e2e.${case} PROPERTIES LABELS e2e TIMEOUT 120 RUN_SERIAL TRUE)
  endforeach()
  # 600 s of the intro are rendered, at one frame a second.
  set_tests_properties(e2e.capture-memory PROPERTIES TIMEOUT 300)
endif()

# kvdintro's command line: no display needed.
if(TARGET kvdintro)
  add_test(NAME kvdintro.command_line COMMAND sh ${CMAKE_SOURCE_DIR}/tests/kvdintro_cli_test.sh $<TARGET_FILE:kvdintro>)
  set_tests_properties(kvdintro.command_line PROPERTIES LABELS unit)
endif()
