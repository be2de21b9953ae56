# The telnet program in tmux against the TELNET host (telnetd behind socat); one ctest test a case.
set(telnet_e2e_cases banner_and_typing banner_lines password_not_echoed status_line_and_local_commands
    host_closes forced_exit break_during_lookup name_resolved_through_dns ident_beside_the_session exit_codes ident_port_in_use trace_file printer_capture_appends
    kill_keeps_trace_and_capture
    command_prompt alt_as_8bit_meta_byte files_section
    name_from_hosts_file port_by_name)
foreach(case ${telnet_e2e_cases})
  add_test(NAME TelnetE2E.${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/telnet_e2e.py ${case})
  set_tests_properties(TelnetE2E.${case} PROPERTIES TIMEOUT 120
    ENVIRONMENT "HALYARD_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALYARD_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
