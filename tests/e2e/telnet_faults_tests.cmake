# telnet against hostile hosts and unusual terminals (telnet_faults_e2e.py); one ctest test a case.
set(telnet_faults_cases host_reset_after_unread_answers ordinary_user_without_port_113
    typed_line_on_the_wire last_screen_kept_at_exit
    terminal_sizes prompt_open_through_a_resize terminal_without_cursor_addressing)
foreach(case ${telnet_faults_cases})
  add_test(NAME TelnetFaultsE2E.${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/telnet_faults_e2e.py ${case})
  set_tests_properties(TelnetFaultsE2E.${case} PROPERTIES TIMEOUT 120
    ENVIRONMENT "HALYARD_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALYARD_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
