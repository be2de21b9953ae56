# telnet's [Terminal] settings in tmux against the TELNET host; one ctest test a case.
set(telnet_terminal_cases window_size_follows_terminal window_size_refused_without_section
    keys_vt102 keys_ansi_default colours_terminal_uses_default_colours
    utf8_typed_reaches_host_whole keys_vt102_application_keypad)
foreach(case ${telnet_terminal_cases})
  add_test(NAME TelnetTerminalE2E.${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/telnet_terminal_e2e.py ${case})
  set_tests_properties(TelnetTerminalE2E.${case} PROPERTIES TIMEOUT 120
    ENVIRONMENT "HALYARD_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALYARD_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
