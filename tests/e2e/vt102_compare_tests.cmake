# Host programs through telnetd under Emulation=VT102 against the same programs directly in tmux;
# one ctest test a program, so they run in parallel, each bounded.
set(vt102_compare_cases vttest_cursor_movements vttest_screen_features vim less man nano dialog mc
    bash_line_edit utf8_round_trip renditions renditions_over_old_rows combining_marks)
foreach(case ${vt102_compare_cases})
  add_test(NAME Vt102Compare.${case}
           COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/vt102_compare_e2e.py ${case})
  set_tests_properties(Vt102Compare.${case} PROPERTIES TIMEOUT 240
    ENVIRONMENT "HALYARD_SOURCE_DIR=${CMAKE_SOURCE_DIR};HALYARD_BUILD_DIR=${CMAKE_BINARY_DIR}")
endforeach()
